/*
 * Holds the order administration page as one string, with its styles and script inline. The script
 * fetches /admin/orders at once and then every three seconds, and compares the raw reply with the
 * last one drawn before rebuilding the table. Confirm and reject buttons appear only on pending or
 * await_confirm orders, and post to /admin/orders/<id>/<action>. A click disables both buttons of
 * its row, then clears the remembered reply so that the next successful fetch redraws the row even
 * if nothing changed. An error from the click is shown after that refresh, because refreshing
 * overwrites the status line.
 */
#include "admin_page.hpp"

namespace orvel::demo {

namespace {

// Outside text (e-mail addresses, names) only ever reaches the page as textContent, never as HTML.
constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>订单管理 · Orvel 演示服务</title>
<style>
:root { color-scheme: dark; }
body { margin: 0; background: #14161B; color: #EAEDF1;
       font: 14px/1.5 "Noto Sans CJK SC", "Microsoft YaHei", "PingFang SC", sans-serif; }
header { display: flex; align-items: baseline; gap: 16px; padding: 22px 28px 10px; }
h1 { margin: 0; font-size: 22px; font-weight: 600; }
h1 b { color: #2ECE96; font-weight: 600; }
#state { color: #68707C; font-size: 13px; }
#state.error { color: #E97070; }
main { padding: 6px 28px 28px; }
table { width: 100%; border-collapse: collapse; background: #1C1F26; border-radius: 12px; overflow: hidden; }
th { text-align: left; font-weight: 500; font-size: 13px; color: #989FAA; padding: 11px 12px;
     border-bottom: 1px solid #2E333D; white-space: nowrap; }
td { padding: 10px 12px; border-bottom: 1px solid #2E333D; vertical-align: middle; }
tbody tr:last-child td { border-bottom: none; }
tbody tr:hover { background: #21252D; }
.id { font-family: "DejaVu Sans Mono", monospace; font-size: 13px; color: #989FAA; white-space: nowrap; }
.amount { text-align: right; white-space: nowrap; }
.time { color: #989FAA; font-size: 13px; white-space: nowrap; }
.status { display: inline-block; padding: 1px 10px; border-radius: 20px; font-size: 13px;
          background: #262A33; color: #989FAA; white-space: nowrap; }
.status.await_confirm { background: rgba(46, 206, 150, 0.15); color: #2ECE96; }
.status.paid { background: #2ECE96; color: #07140F; }
.status.rejected { background: rgba(233, 112, 112, 0.15); color: #E97070; }
.actions { white-space: nowrap; width: 190px; }
button { font: inherit; font-size: 13px; border-radius: 16px; padding: 4px 14px; cursor: pointer; }
button.confirm { border: 1px solid #2ECE96; background: #2ECE96; color: #07140F; }
button.confirm:hover { background: #42DCA8; border-color: #42DCA8; }
button.reject { margin-left: 8px; border: 1px solid #2E333D; background: transparent; color: #989FAA; }
button.reject:hover { background: #2E333D; color: #EAEDF1; }
button:disabled { opacity: 0.5; cursor: default; }
#empty { color: #68707C; padding: 28px 12px; text-align: center; }
</style>
</head>
<body>
<header><h1><b>Orvel</b> 订单管理</h1><span id="state">正在加载…</span></header>
<main>
<table>
<thead><tr><th>订单号</th><th>邮箱</th><th>产品</th><th>套餐</th><th class="amount">金额</th>
<th>状态</th><th>下单时间</th><th>操作</th></tr></thead>
<tbody id="orders"></tbody>
</table>
<p id="empty" hidden>还没有订单</p>
</main>
<script>
"use strict";
const STATUS = { pending: "待付款", await_confirm: "待确认收款", paid: "已收款", rejected: "已驳回" };
const list = document.getElementById("orders");
const state = document.getElementById("state");
const empty = document.getElementById("empty");
let shown = "";

function show(text, error) {
  state.textContent = text;
  state.className = error ? "error" : "";
}

function cell(row, text, cls) {
  const td = row.insertCell();
  td.textContent = text;
  if (cls) td.className = cls;
  return td;
}

function button(label, cls, id, action) {
  const b = document.createElement("button");
  b.textContent = label;
  b.className = cls;
  b.addEventListener("click", () => decide(b, id, action));
  return b;
}

function row(o) {
  const tr = document.createElement("tr");
  tr.dataset.order = o.orderId;
  cell(tr, o.orderId, "id");
  cell(tr, o.email);
  cell(tr, o.productName);
  cell(tr, o.planName);
  cell(tr, typeof o.amount === "number" ? "¥" + o.amount.toFixed(2) : "", "amount");
  const badge = document.createElement("span");
  badge.className = "status" + (o.status in STATUS ? " " + o.status : "");
  badge.textContent = STATUS[o.status] || o.status;
  tr.insertCell().append(badge);
  cell(tr, o.createdMs ? new Date(o.createdMs).toLocaleString("zh-CN", { hour12: false }) : "", "time");
  const actions = tr.insertCell();
  actions.className = "actions";
  if (o.status === "pending" || o.status === "await_confirm") {
    actions.append(button("确认收款", "confirm", o.orderId, "confirm"), button("驳回", "reject", o.orderId, "reject"));
  }
  return tr;
}

async function refresh() {
  try {
    const res = await fetch("/admin/orders", { cache: "no-store" });
    const text = await res.text();
    if (!res.ok) throw new Error();
    // Rows are rebuilt only when something changed, so a button is never swapped under the pointer.
    if (text !== shown) {
      const orders = JSON.parse(text).orders || [];
      list.replaceChildren(...orders.map(row));
      empty.hidden = orders.length > 0;
      shown = text;
    }
    show("已更新 " + new Date().toLocaleTimeString("zh-CN", { hour12: false }) + " · 每 3 秒自动刷新", false);
  } catch (e) {
    show("连不上演示服务,稍后自动重试", true);
  }
}

async function decide(b, id, action) {
  for (const other of b.parentElement.querySelectorAll("button")) other.disabled = true;
  let error = "";
  try {
    const res = await fetch("/admin/orders/" + encodeURIComponent(id) + "/" + action, { method: "POST" });
    if (!res.ok) {
      const body = await res.json().catch(() => ({}));
      error = typeof body.error === "string" ? body.error : "操作失败";
    }
  } catch (e) {
    error = "连不上演示服务,稍后自动重试";
  }
  shown = "";
  await refresh();
  if (error) show(error, true);
}

refresh();
setInterval(refresh, 3000);
</script>
</body>
</html>
)PAGE";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run and the caller frees
// nothing. The page expects a JSON object with an "orders" array whose items carry orderId, email,
// productName, planName, amount, status and createdMs, the last in milliseconds since the Unix
// epoch. An amount that is not a number leaves its cell blank, and an unknown status is shown as
// its raw text. A refused action can explain itself with a string field "error" in a JSON reply;
// otherwise a general message appears. Keep the order list's text stable between polls, since any
// difference redraws all rows.
std::string_view admin_page_html() { return kPage; }

}  // namespace orvel::demo
