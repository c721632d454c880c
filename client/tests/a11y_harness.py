"""What the screen-reader tests (atspi_test.py, orca_test.py) share to start the client and poke it:
their report of checks, waits for a condition, an X server, the demo service and the client on
them, the client's tree on the accessibility bus, keys sent to its window and requests to the shop.

The tests import it as a plain module: run as a file, a script has its own folder on sys.path.
"""
import json
import os
import select
import shutil
import socket
import subprocess
import time
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

# The client's name on the accessibility bus: its application's and its window's.
APP = "Orvel账号"

# The module the client loads once a reader is on, beside its executable.
BRIDGE_MODULE = "orvel-atk.so"

# Every failed check, in order: a test fails when this is not empty at its end.
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(what, find, timeout, interval=0.1, pause=time.sleep):
    """Tries `find` every `interval` seconds until it returns something, and returns that; a failed
    check after `timeout` seconds. `pause(interval)` waits between tries: a test listening to AT-SPI
    events pumps them there."""
    end = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < end:
        try:
            found = find()
        except Exception as e:  # not there yet: a server still starting, a tree changed under the walk
            last_error = e
            found = None
        if found:
            return found
        pause(interval)
    check(False, "in time: %s (last error: %r)" % (what, last_error))
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(url, body=None, timeout=10):
    """GET, or POST `body` as JSON: the status and the answer's JSON."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data, {"Content-Type": "application/json"} if data is not None else {})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return r.status, json.loads(r.read() or b"null")


def xdotool(display, *args, must_succeed=True, stdout=None):
    return subprocess.run(["/usr/bin/xdotool", *args], env={**os.environ, "DISPLAY": display},
                          check=must_succeed, stdout=stdout)


def start_xvfb(procs, timeout, pause=time.sleep):
    """An X server on a display of its own choosing: its name, or None. Xvfb picks a free display and
    tells it once it listens (-displayfd), so two runs on one machine never race for a number."""
    read_end, write_end = os.pipe()
    procs.append(subprocess.Popen(["/usr/bin/Xvfb", "-displayfd", str(write_end), "-screen", "0", "1100x950x24",
                                   "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL))
    os.close(write_end)
    answer = b""
    try:
        deadline = time.monotonic() + timeout
        while not answer.endswith(b"\n"):
            if select.select([read_end], [], [], 0)[0]:
                chunk = os.read(read_end, 16)
                if not check(chunk, "Xvfb listening before it ended"):
                    return None
                answer += chunk
            elif not check(time.monotonic() < deadline, "in time: Xvfb"):
                return None
            else:
                pause(0.05)
    finally:
        os.close(read_end)
    return ":" + answer.decode().strip()


def start_service(procs, service_exe, timeout, probe_timeout, pause=time.sleep):
    """The demo service on a free port, once it answers: its address, or None. The operator confirms
    or rejects by hand (0: never by itself)."""
    port = free_port()
    procs.append(subprocess.Popen([service_exe, "--port", str(port), "--auto-confirm", "0"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    base = "http://127.0.0.1:%d" % port
    # The service draws its pictures before it listens: slow on a busy machine.
    if not wait_for("demo service", lambda: request(base + "/api/catalog", timeout=probe_timeout)[0] == 200,
                    timeout, pause=pause):
        return None
    return base


def start_client(procs, client_exe, work, base, env):
    """The client, copied into `work` with its accessibility module, beside a settings file that
    points it at `base`."""
    exe = os.path.join(work, "orvel-client")
    shutil.copy(client_exe, exe)
    shutil.copy(os.path.join(os.path.dirname(client_exe), BRIDGE_MODULE), work)
    with open(os.path.join(work, "orvel-client.conf.json"), "w") as f:
        json.dump({"server": base}, f)
    client = subprocess.Popen([exe], env=env)
    procs.append(client)
    return client


def stop(procs):
    """Ends `procs`, the last started first."""
    for p in reversed(procs):
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def set_accessibility(enabled):
    """Turns the session's accessibility status on or off, as a screen reader does when it starts
    (the test's session keeps its settings in memory: see CMakeLists.txt)."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", enabled))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def bridge_loaded(pid):
    """Whether the process has the accessibility bridge's libraries loaded."""
    with open("/proc/%d/maps" % pid) as f:
        return any(BRIDGE_MODULE in line or "libatk-bridge" in line for line in f)


def walk_tree(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk_tree(child)


def find_app():
    """The client's application on the accessibility bus, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP:
            return app
    return None
