#!/usr/bin/python3
"""Orca, Debian's screen reader, listening to the real client under Xvfb while a user who cannot see
the screen drives it with keys alone. Run inside dbus-run-session:

    dbus-run-session -- /usr/bin/python3 orca_test.py ORVEL_CLIENT ORVEL_DEMO_SERVICE [--reader-first]

Orca starts after the client's window is up (the client then loads its accessibility bridge), or
with --reader-first before the client, which is then heard as it comes (to the first Tab only).

The machine has no sound card: with its speech server Orca would block on its first utterance, so
it is started with the `speechd` module made unimportable and writes each utterance to its debug
file as a line `SPEECH OUTPUT: '...'`. That file is opened line-buffered (sitecustomize.py below),
so what Orca said is there as soon as it said it.

Each step presses keys (xdotool), waits until Orca has said what the step expects and then has gone
quiet, and compares everything it said since the keys with the step's expected utterances: the walk
across the top bar, the wall and every product page and back, the account window with a wrong and
then the right password, and a purchase from the buy button to "完成", then one the operator
rejects (the demo service's operator requests stand for the operator). Nothing sleeps a fixed time
to pass: every wait is for a condition, with a generous limit for a busy machine.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

import a11y_harness as harness  # noqa: E402
from a11y_harness import check, failures, find_app, request, wait_for, walk_tree, xdotool  # noqa: E402

EMAIL = "listener@example.com"
PASSWORD = "secret-pass-1"
# What the order's panel is told with: the status line, then the payment code and its amount.
PLACED = "已下单,请扫码支付后点「我已支付」 付款二维码 应付 ¥19.90"

# Orca has said all it will for a step once its debug file has not grown for this long. Orca writes
# a line for every event it handles, not only for speech, so a quiet file is a quiet reader.
QUIET_SECONDS = 2.5
# The longest a step may take to be heard, on a busy machine.
STEP_TIMEOUT = 60.0

# "SPEECH OUTPUT: 'text'" and, when speaking in another voice, " voice=name"; then the voice's
# properties as a dict.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)?(?:\{.*\})?$")

class OrcaLog:
    """Orca's debug file, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.lines = []
        self._offset = 0
        self._partial = b""
        self.grew_at = time.monotonic()

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return
        if not data:
            return
        self._offset += len(data)
        self.grew_at = time.monotonic()
        data = self._partial + data
        *complete, self._partial = data.split(b"\n")
        self.lines.extend(line.decode("utf-8", "replace") for line in complete)

    def said(self, since=0):
        """The utterances among the lines from `since` on."""
        out = []
        for line in self.lines[since:]:
            m = SPEECH.search(line)
            if m:
                out.append(m.group(1))
        return out

    def quiet_for(self, seconds, since):
        """Nothing new for `seconds`, counted from `since` at the earliest."""
        self.poll()
        return time.monotonic() - max(self.grew_at, since) >= seconds


def client_ready():
    """The client's wall is on the accessibility bus with no control focused, as the window opens:
    what Orca finds when it starts, whatever the machine's speed."""
    app = find_app()
    if app is None:
        return False
    app.clear_cache()
    nodes = list(walk_tree(app))
    has_card = any(n.name == "墨笺笔记" and n.getRole() == pyatspi.ROLE_LINK for n in nodes)
    focused = [n.name for n in nodes if n.getState().contains(pyatspi.STATE_FOCUSED)]
    return has_card and not focused


def contains_in_order(said, expected):
    it = iter(said)
    return all(any(s == e for s in it) for e in expected)


class Walk:
    def __init__(self, display, log):
        self.display = display
        self.log = log
        self.heard = []  # (step, utterances) of every step, for the report

    def keys(self, *keys):
        # One key per step: Orca passes over a focus that has moved on before it gets to it.
        for key in keys:
            # A chord as a hand plays it: the modifier goes down first and comes up last. (Sent as
            # one burst, the client can see Tab before Shift.)
            *mods, last = key.split("+")
            args = []
            for mod in mods:
                args += ["keydown", mod, "sleep", "0.05"]
            args += ["key", last]
            for mod in reversed(mods):
                args += ["sleep", "0.05", "keyup", mod]
            xdotool(self.display, *args)

    def type(self, text):
        xdotool(self.display, "type", "--delay", "30", text)

    def settle(self, since=0.0):
        """Until Orca has been quiet for QUIET_SECONDS (after `since`)."""
        return wait_for("Orca goes quiet", lambda: self.log.quiet_for(QUIET_SECONDS, since), STEP_TIMEOUT,
                        interval=0.2)

    def step(self, name, expected, act):
        """Does `act`, waits until Orca has said `expected` (None: anything) and then gone quiet,
        and compares all it said since `act` with `expected`."""
        self.log.poll()
        mark = len(self.log.lines)
        act()
        acted = time.monotonic()

        def heard_all():
            self.log.poll()
            said = self.log.said(mark)
            return contains_in_order(said, expected) if expected is not None else said
        wait_for("%s: %s" % (name, expected), heard_all, STEP_TIMEOUT)
        self.settle(acted)
        said = self.log.said(mark)
        self.heard.append((name, said))
        if expected is None:
            print("heard %s: %s" % (name, said), flush=True)
            return True
        return check(said == expected, "%s: heard %s, expected %s" % (name, said, expected))


def prepare_orca_home(work):
    """Orca's settings folder, and the folder on its PYTHONPATH that keeps it off the speech server
    and makes its debug file line-buffered."""
    prefs = os.path.join(work, "orca-prefs")
    os.makedirs(prefs)
    shim = os.path.join(work, "orca-python")
    os.makedirs(os.path.join(shim, "speechd"))
    with open(os.path.join(shim, "speechd", "__init__.py"), "w") as f:
        f.write('raise ImportError("no speech server: utterances go to the debug file")\n')
    with open(os.path.join(shim, "sitecustomize.py"), "w") as f:
        f.write(
            "import builtins, os\n"
            "_log = os.environ.get('ORVEL_ORCA_DEBUG_FILE')\n"
            "_open = builtins.open\n"
            "def _open_log_line_buffered(file, mode='r', buffering=-1, *args, **kwargs):\n"
            "    if _log and isinstance(file, str) and 'w' in mode and os.path.abspath(file) == _log:\n"
            "        buffering = 1\n"
            "    return _open(file, mode, buffering, *args, **kwargs)\n"
            "builtins.open = _open_log_line_buffered\n")
    # Orca refuses to start while another Orca of the same user runs anywhere on the machine (it
    # asks pgrep, and ends without a word in its debug file). This one has a bus, a display and a
    # home of its own, so another test run's Orca is no concern of it: its pgrep finds none.
    tools = os.path.join(work, "orca-bin")
    os.makedirs(tools)
    with open(os.path.join(tools, "pgrep"), "w") as f:
        f.write("#!/bin/sh\nexit 1\n")
    os.chmod(os.path.join(tools, "pgrep"), 0o755)
    return prefs, shim, tools


def main():
    client_exe, service_exe = sys.argv[1], sys.argv[2]
    # --reader-first: Orca starts before the client, and the walk ends after the first Tab.
    reader_first = "--reader-first" in sys.argv[3:]
    work = tempfile.mkdtemp(prefix="orvel-orca-")
    procs = []
    walk = None
    try:
        display = harness.start_xvfb(procs, STEP_TIMEOUT)
        if not display:
            return 1
        base = harness.start_service(procs, service_exe, 180.0, probe_timeout=10)
        if not base:
            return 1
        check(request(base + "/api/register", {"app": "", "email": EMAIL, "password": PASSWORD})[0] == 200,
              "registered at the shop")

        env = {**os.environ, "DISPLAY": display, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "HOME": work, "XDG_CONFIG_HOME": os.path.join(work, "config"),
               "XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CACHE_HOME": os.path.join(work, "cache"),
               "GSETTINGS_BACKEND": "memory"}

        def start_client():
            harness.start_client(procs, client_exe, work, base, env)
            if not wait_for("the client's window",
                            lambda: xdotool(display, "search", "--onlyvisible", "--name", "Orvel",
                                            must_succeed=False, stdout=subprocess.DEVNULL).returncode == 0,
                            STEP_TIMEOUT):
                return False
            # No window manager: the window takes the keyboard focus by being told.
            xdotool(display, "search", "--onlyvisible", "--name", "Orvel", "windowfocus", "--sync")
            return True

        def on_bus():
            # The client loads its bridge only once the session says a reader is on.
            return wait_for("the client's wall on the accessibility bus", client_ready, timeout=120.0, interval=0.5)

        prefs, shim, tools = prepare_orca_home(work)
        debug_file = os.path.join(work, "orca-debug.out")
        orca_env = {**env, "PYTHONPATH": shim, "ORVEL_ORCA_DEBUG_FILE": debug_file,
                    "PATH": tools + os.pathsep + env.get("PATH", os.defpath)}

        def start_orca():
            procs.append(subprocess.Popen(["/usr/bin/orca", "-u", prefs, "--debug-file", debug_file], env=orca_env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        walk = Walk(display, OrcaLog(debug_file))
        if reader_first:
            # Orca already running when the program starts: the window is spoken once it is there.
            if not walk.step("Orca starts", ["Screen reader on."], start_orca):
                return 1
            if not walk.step("the client starts", ["Orvel账号 frame."], lambda: start_client() and on_bus()):
                return 1
        else:
            if not start_client():
                return 1
            # Orca says it is on, then the window it finds focused (no control is, yet).
            if not walk.step("Orca starts", ["Screen reader on.", "Orvel账号 frame."],
                             lambda: (start_orca(), on_bus())):
                return 1

        # Everything below is filled in from a recorded run; see the module's docstring.
        steps = build_steps(walk, base)[:1] if reader_first else build_steps(walk, base)
        for name, expected, act in steps:
            if not walk.step(name, expected, act):
                break

        return 0 if not failures else 1
    finally:
        if walk:
            print("\n--- what Orca said, step by step", flush=True)
            for name, said in walk.heard:
                print("%-40s %s" % (name, said), flush=True)
        harness.stop(procs)
        # Kept when the test fails, or where ORVEL_ORCA_DEBUG_COPY says (for a release note's quotes).
        kept = os.environ.get("ORVEL_ORCA_DEBUG_COPY") or (
            os.path.join(tempfile.gettempdir(), "orvel-orca-debug.out") if failures else None)
        if kept and os.path.exists(os.path.join(work, "orca-debug.out")):
            shutil.copy(os.path.join(work, "orca-debug.out"), kept)
            print("Orca's debug file kept as " + kept, flush=True)
        shutil.rmtree(work, ignore_errors=True)


def build_steps(walk, base):
    def keys(*k):
        return lambda: walk.keys(*k)

    def type_then(text, *k):
        return lambda: (walk.type(text), walk.keys(*k))

    def operator(decision):
        def act():
            _, listing = request(base + "/admin/orders")
            request(base + "/admin/orders/%s/%s" % (listing["orders"][0]["orderId"], decision), {})
        return act

    S_TAB = "Shift_L+Tab"
    steps = [
        # The top bar and the wall. The first Tab moves onto the first control, and is heard.
        ("Tab", ["顶栏 panel.", "登录 / 注册 push button."], keys("Tab")),
        ("Tab", ["服务器设置 push button."], keys("Tab")),
        ("Tab", ["产品墙 panel.", "墨笺笔记 link."], keys("Tab")),
        ("Tab", ["稳存备份 link."], keys("Tab")),
        ("Shift+Tab", ["墨笺笔记 link."], keys(S_TAB)),
        # A page announces itself; "← 产品墙" gives the card back.
        ("Enter on 墨笺笔记", ["墨笺笔记 产品页 heading level 2."], keys("Return")),
        ("Tab", ["购买 月度会员 push button."], keys("Tab")),
        ("Shift+Tab", ["顶栏 panel.", "服务器设置 push button."], keys(S_TAB)),
        ("Shift+Tab", ["登录 / 注册 push button."], keys(S_TAB)),
        ("Shift+Tab", ["← 产品墙 push button."], keys(S_TAB)),
        ("Enter on ← 产品墙", ["墨笺笔记 link."], keys("Return")),
    ]
    # Every card opens its page, and Escape comes back to it.
    for card in ["稳存备份", "光影录屏", "心流时钟", "译桥"]:
        steps += [("Tab", [card + " link."], keys("Tab")),
                  ("Enter on " + card, [card + " 产品页 heading level 2."], keys("Return")),
                  ("Escape", [card + " link."], keys("Escape"))]
    steps += [
        # The footer's contacts, and round to the top bar.
        ("Tab", ["复制 邮箱 push button."], keys("Tab")),
        ("Tab", ["复制 微信 push button."], keys("Tab")),
        ("Tab", ["复制 QQ群 push button."], keys("Tab")),
        ("Tab", ["复制 网站 push button."], keys("Tab")),
        ("Tab", ["复制 工作时间 push button."], keys("Tab")),
        ("Tab", ["顶栏 panel.", "登录 / 注册 push button."], keys("Tab")),
        # The account window: a wrong password, then the right one.
        ("Enter on 登录 / 注册", ["登录 page tab."], keys("Return")),
        ("Tab", ["邮箱 entry."], keys("Tab")),
        ("e-mail, Tab", ["密码 password text."], type_then(EMAIL, "Tab")),
        ("wrong password, Enter", ["notification 邮箱或密码错误."], type_then("wrong-pass", "Return")),
        ("Shift+Tab", ["邮箱 entry."], keys(S_TAB)),
        ("Tab", ["密码 password text."], keys("Tab")),
        ("password, Enter", ["账号 push button.", "notification 已登录."], type_then(PASSWORD, "Return")),
        # The purchase.
        ("Tab", ["服务器设置 push button."], keys("Tab")),
        ("Tab", ["产品墙 panel.", "墨笺笔记 link."], keys("Tab")),
        ("Enter on 墨笺笔记", ["墨笺笔记 产品页 heading level 2."], keys("Return")),
        ("Tab", ["购买 月度会员 push button."], keys("Tab")),
        ("Enter on 购买", ["我已支付 push button.", "notification %s." % PLACED], keys("Return")),
        ("Enter on 我已支付", ["墨笺笔记 产品页 heading level 2.", "notification 已通知,等待确认收款…"], keys("Return")),
        ("the operator confirms", ["完成 push button.", "notification 付款已确认,感谢购买!"], operator("confirm")),
        ("Enter on 完成", ["墨笺笔记 产品页 heading level 2."], keys("Return")),
        # Again, to a rejection.
        ("Tab", ["购买 月度会员 push button."], keys("Tab")),
        ("Enter on 购买", ["我已支付 push button.", "notification %s." % PLACED], keys("Return")),
        ("Enter on 我已支付", ["墨笺笔记 产品页 heading level 2.", "notification 已通知,等待确认收款…"], keys("Return")),
        ("the operator rejects", ["notification 订单被驳回,请联系客服."], operator("reject")),
    ]
    return steps


if __name__ == "__main__":
    sys.exit(main())
