#!/usr/bin/python3
"""The real client under Xvfb, read and driven the way a Linux screen reader does: through AT-SPI
(pyatspi) on the session's accessibility bus. Run inside dbus-run-session:

    dbus-run-session -- /usr/bin/python3 atspi_test.py ORVEL_CLIENT ORVEL_DEMO_SERVICE

A purchase walked by the tree alone: read the wall, press a card by its action, find the buy
button and the payment code's name and amount; on the way, the account window's fields (a password
field never gives its text) and a failed sign-in's error, heard as a notification, and a dialog
closed with its controls (removed by the window alone, no object made for a parent gone). Every step
waits for what it needs; none sleeps a fixed time to pass.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

import a11y_harness as harness  # noqa: E402
from a11y_harness import APP, check, failures, find_app, request, walk_tree, xdotool  # noqa: E402

EMAIL = "reader@example.com"
PASSWORD = "secret-pass-1"

PROCS = []


def pump(seconds=0.05):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def wait_for(what, find, timeout=40.0):
    """Polls `find` until it returns something, with AT-SPI's events pumped in between: the
    listeners below hear them there."""
    return harness.wait_for(what, find, timeout, pause=pump)


def fresh(app):
    app.clear_cache()
    return app


def find(app, name, role=None, prefix=False):
    for acc in walk_tree(fresh(app)):
        matches = acc.name.startswith(name) if prefix else acc.name == name
        if matches and (role is None or acc.getRole() == role):
            return acc
    return None


def panels_of(acc):
    """The panels under `acc` (the window also holds the last news told, as a notification)."""
    children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    return [c.name for c in children if c.getRole() == pyatspi.ROLE_PANEL]


def press(acc):
    action = acc.queryAction()
    return action.nActions > 0 and action.doAction(0)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, -1)


def states(acc):
    return acc.getState()


def main():
    client_exe, service_exe = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="orvel-atspi-")
    procs = PROCS
    try:
        display = harness.start_xvfb(procs, 40.0, pause=pump)
        if not display:
            return 1
        base = harness.start_service(procs, service_exe, 120.0, probe_timeout=2, pause=pump)
        if not base:
            return 1
        check(request(base + "/api/register", {"app": "", "email": EMAIL, "password": PASSWORD})[0] == 200,
              "registered at the shop")
        client = harness.start_client(procs, client_exe, work, base,
                                      {**os.environ, "DISPLAY": display, "G_MESSAGES_DEBUG": "all"})

        # News is told as a notification that shows (what Orca speaks); record its text at once.
        heard = []

        def on_showing(e):
            try:
                if e.detail1 and e.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                    heard.append(e.source.name)
            except Exception:
                pass
        pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")

        # Every removal is told by a parent that is still there and is what it was: never by an
        # object made for a parent already gone (it would have no role), never for an unknown one.
        removals = []

        def on_removal(e):
            try:
                role = e.source.getRole()
            except Exception:  # the source is gone already
                role = None
            removals.append(role)
        pyatspi.Registry.registerEventListener(on_removal, "object:children-changed:remove")

        # No reader yet: the window is up without the bridge and its libraries. Then the status
        # says a reader is on, and the window comes onto the bus.
        if not wait_for("the client's window",
                        lambda: xdotool(display, "search", "--onlyvisible", "--name", "Orvel", must_succeed=False,
                                        stdout=subprocess.DEVNULL).returncode == 0):
            return 1
        pump(1.0)
        check(not harness.bridge_loaded(client.pid) and find_app() is None,
              "no accessibility bridge before a reader is on")
        harness.set_accessibility(True)

        # --- The wall.
        app = wait_for("the application " + APP + " on the accessibility bus", find_app)
        if not app:
            print("client exit status", client.poll(), flush=True)
            return 1
        check(app.getRole() == pyatspi.ROLE_APPLICATION, "the application's role")
        card = wait_for("the first card", lambda: find(app, "墨笺笔记", pyatspi.ROLE_LINK))
        window = app.getChildAtIndex(0)
        check(window.name == APP and window.getRole() == pyatspi.ROLE_FRAME, "the window under the application")
        check(panels_of(window) == ["顶栏", "产品墙"], "panels of the wall: %s" % panels_of(window))
        wall = find(app, "产品墙", pyatspi.ROLE_PANEL)
        cards = [c.name for c in walk_tree(wall) if c.getRole() == pyatspi.ROLE_LINK]
        check(cards[:3] == ["墨笺笔记", "稳存备份", "光影录屏"], "cards on the wall: %s" % cards)
        gear = find(app, "服务器设置", pyatspi.ROLE_PUSH_BUTTON)
        check(gear is not None, "⚙ is the button 服务器设置")
        ext = card.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check(ext.width > 300 and ext.height > 150, "the card's place on screen: %s" % (ext,))
        check(states(card).contains(pyatspi.STATE_FOCUSABLE), "the card can take the focus")

        # --- The account window, and a sign-in that fails.
        check(press(find(app, "登录 / 注册", pyatspi.ROLE_PUSH_BUTTON)), "press 登录 / 注册")
        dialog = wait_for("the account window", lambda: find(app, "登录 / 注册", pyatspi.ROLE_DIALOG))
        tab = find(app, "登录", pyatspi.ROLE_PAGE_TAB)
        check(tab is not None and states(tab).contains(pyatspi.STATE_SELECTED), "the tab 登录 is selected")
        email = find(app, "邮箱", pyatspi.ROLE_ENTRY)
        password = find(app, "密码", pyatspi.ROLE_PASSWORD_TEXT)
        check(email is not None and password is not None, "the fields 邮箱 and 密码")
        check(email.queryComponent().grabFocus(), "focus 邮箱 through the reader")
        wait_for("邮箱 focused", lambda: states(find(app, "邮箱", pyatspi.ROLE_ENTRY)).contains(pyatspi.STATE_FOCUSED))
        # Typing is the keyboard's part: the window takes the X focus first.
        xdotool(display, "search", "--name", "Orvel", "windowfocus", "--sync")
        xdotool(display, "type", "--delay", "20", EMAIL)
        wait_for("the typed address as the field's text", lambda: text_of(find(app, "邮箱", pyatspi.ROLE_ENTRY)) == EMAIL)
        find(app, "密码", pyatspi.ROLE_PASSWORD_TEXT).queryComponent().grabFocus()
        wait_for("密码 focused", lambda: states(find(app, "密码", pyatspi.ROLE_PASSWORD_TEXT)).contains(pyatspi.STATE_FOCUSED))
        # The window takes typed keys a frame at a time: Enter, queued behind them, submits all of them.
        heard.clear()
        xdotool(display, "type", "--delay", "20", "wrong-pass")
        xdotool(display, "key", "Return")
        wait_for("the error announced", lambda: "邮箱或密码错误" in heard)
        check(text_of(find(app, "密码", pyatspi.ROLE_PASSWORD_TEXT)) == "", "the password field gives no text")
        check(all("wrong-pass" not in a.name for a in walk_tree(fresh(app))), "the password is nowhere in the tree")
        check(find(app, "登 录", pyatspi.ROLE_PUSH_BUTTON).queryAction().nActions == 1, "登 录 has its action")
        check(find(app, "邮箱或密码错误", pyatspi.ROLE_STATUS_BAR) is not None, "the error on the status line")

        # --- Signed in, the purchase by the tree alone. (The focus goes through 邮箱, so that
        # 密码 is seen focused only once the reader's request has reached it.)
        for field, role in (("邮箱", pyatspi.ROLE_ENTRY), ("密码", pyatspi.ROLE_PASSWORD_TEXT)):
            find(app, field, role).queryComponent().grabFocus()
            wait_for(field + " focused", lambda: states(find(app, field, role)).contains(pyatspi.STATE_FOCUSED))
        xdotool(display, "type", "--delay", "20", PASSWORD)
        xdotool(display, "key", "Return")
        wait_for("signed in (the button 账号)", lambda: find(app, "账号", pyatspi.ROLE_PUSH_BUTTON))
        if find(app, "账号", pyatspi.ROLE_DIALOG):
            press(find(app, "关闭", pyatspi.ROLE_PUSH_BUTTON))
            wait_for("the account window closed", lambda: find(app, "账号", pyatspi.ROLE_DIALOG) is None)
        wait_for("the sign-in announced", lambda: "已登录" in heard)

        # --- A dialog closed with its controls: removed from the window as one, by the window.
        removals.clear()
        check(press(find(app, "服务器设置", pyatspi.ROLE_PUSH_BUTTON)), "press ⚙")
        wait_for("the server window", lambda: find(app, "服务器设置", pyatspi.ROLE_DIALOG))
        check(press(find(app, "关闭", pyatspi.ROLE_PUSH_BUTTON)), "press 关闭")
        wait_for("the server window closed", lambda: find(app, "服务器设置", pyatspi.ROLE_DIALOG) is None)
        wait_for("its removal told by the window", lambda: pyatspi.ROLE_FRAME in removals)
        pump(0.5)  # and whatever the same tree told after it
        check(removals == [pyatspi.ROLE_FRAME], "one removal, by the window: %s" % removals)

        # --- An idle window with a reader attached draws nothing: the window thread (the process's
        # first) stays asleep while the bridge's thread answers the reader. (Signed in, on the wall:
        # an open order would have its once-a-second frames.)
        def cpu():
            with open("/proc/%d/task/%d/stat" % (client.pid, client.pid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        # The last frames of the sign-in come late on a busy machine: measure from the first half
        # second without CPU.
        before = cpu()
        for _ in range(30):
            pump(0.5)
            now = cpu()
            if now == before:
                break
            before = now
        for _ in range(20):  # a reader reading the tree meanwhile
            list(walk_tree(fresh(app)))
            pump(0.1)
        pump(1.0)
        after = cpu()
        check(after - before <= 2, "idle window thread while the tree is read: %d ticks of CPU" % (after - before))

        check(press(find(app, "墨笺笔记", pyatspi.ROLE_LINK)), "press the card 墨笺笔记")
        wait_for("the product page", lambda: find(app, "墨笺笔记 产品页", pyatspi.ROLE_HEADING))
        check(panels_of(app.getChildAtIndex(0)) == ["顶栏", "墨笺笔记 产品页"],
              "panels of the page: %s" % panels_of(app.getChildAtIndex(0)))
        buy = wait_for("购买 月度会员", lambda: find(app, "购买 月度会员", pyatspi.ROLE_PUSH_BUTTON))
        check(buy is not None and press(buy), "press 购买 月度会员")
        qr = wait_for("the payment code", lambda: find(app, "付款二维码", pyatspi.ROLE_IMAGE, prefix=True))
        check(qr is not None and "¥19.90" in qr.name, "the payment code's name and amount: %s" % (qr.name if qr else None))
        check(find(app, "我已支付", pyatspi.ROLE_PUSH_BUTTON) is not None, "我已支付")
        check(find(app, "购买 年度会员", pyatspi.ROLE_PUSH_BUTTON) is not None and
              not states(find(app, "购买 年度会员", pyatspi.ROLE_PUSH_BUTTON)).contains(pyatspi.STATE_ENABLED),
              "other buy buttons are off while the order is open")

        return 0 if not failures else 1
    finally:
        harness.stop(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
