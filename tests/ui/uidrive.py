"""Drives the real Fennrow programs under Xvfb as a person would: a private X display, private
settings and temporary folders, key presses and pointer clicks through the X server (XTEST), the
accessibility tree through AT-SPI, and screenshots of what is on screen.

Used by the e2e_*.py tests. A test that cannot run here (no Xvfb, no xdotool) exits with 77, which
CTest reports as skipped, after printing the reason."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT = 60.0  # generous: the sanitizer build starts slowly on a busy machine


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--source")
    parser.add_argument("--in-session", action="store_true")
    return parser.parse_args()


def in_dbus_session(args):
    """Re-runs the test inside a private D-Bus session (for the accessibility bus)."""
    if args.in_session:
        return
    if not shutil.which("dbus-run-session"):
        skip("dbus-run-session is not installed")
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv + ["--in-session"])


def wait_for(what, predicate, timeout=TIMEOUT, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


class Display:
    """A private Xvfb server and the environment of the programs started on it."""

    def __init__(self, build, shots, width=1024, height=768):
        for tool in ("Xvfb", "xdotool", "import"):
            if not shutil.which(tool):
                skip(tool + " is not installed")
        self.build = os.path.abspath(build)
        self.shots = shots
        os.makedirs(shots, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="fennrow-e2e-", dir=self.build)
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.server.kill()
            skip("Xvfb did not start")
        self.env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TEMP", "XDG_RUNTIME_DIR", "HOME"):
            path = os.path.join(self.root, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        self.env.update({"DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                         "LC_ALL": "C.UTF-8"})
        self.env.pop("WAYLAND_DISPLAY", None)
        self.processes = []

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.server.kill()
        self.server.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        if exc_type is not None:
            try:
                self.diagnose(os.path.basename(sys.argv[0]).removesuffix(".py"))
            except Exception as error:  # noqa: BLE001 (the display may be gone already)
                print("no diagnosis: %s" % error)
        self.close()

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, argv):
        """Starts a program in the background; its output is kept for a diagnosis."""
        output = open(os.path.join(self.root, "output-%d.txt" % len(self.processes)), "w")
        # A session of its own, so that stop() ends what it starts as well (make starts fennrow).
        process = subprocess.Popen(argv, env=self.env, stdout=output, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        output.close()
        self.processes.append(process)
        return process

    def stop(self, process):
        """Ends a program started here and every program it started."""
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    def run(self, argv, timeout=TIMEOUT):
        """Runs a command to its end. Its output goes through files: a program it starts (fennrow
        from fennrow-shell) keeps the descriptors it inherited open for its own life."""
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            result = subprocess.run(argv, env=self.env, timeout=timeout, stdout=out, stderr=err, text=True)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        return result

    def write_settings(self, settings=None, properties=None, debug=True):
        """The registry file an earlier session would have left: dword values by name."""
        lines = ["Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\Software\\Fennrow]",
                 '"Version"="11.51"', '"DebugEnabled"=dword:%08x' % int(debug), ""]
        for key, values in (("Settings", settings or {}), ("Properties", properties or {})):
            lines.append("[HKEY_CURRENT_USER\\Software\\Fennrow\\%s]" % key)
            lines += ['"%s"=dword:%08x' % (name, value) for name, value in values.items()]
            lines.append("")
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "Fennrow")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "registry.reg"), "w", newline="\r\n") as out:
            out.write("\n".join(lines) + "\n")

    def diagnose(self, name):
        """What the screen and the program's log showed when a test failed (a test artefact)."""
        self.run(["import", "-window", "root", os.path.join(self.shots, "failed-" + name + ".png")])
        for i, process in enumerate(self.processes):
            with open(os.path.join(self.root, "output-%d.txt" % i), errors="replace") as output:
                print("--- %s (%s):\n%s" % (" ".join(process.args), process.poll(), output.read()[-4000:]))
        print("--- the debug log's last lines:\n" + "\n".join(self.debug_log().splitlines()[-40:]))

    def debug_log(self):
        path = os.path.join(self.env["TEMP"], "Fennrow", "fwmain-debug.txt")
        return open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""

    # ---- X windows ----

    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args]).stdout.strip()

    def window(self, title, timeout=TIMEOUT):
        """The id of the visible window whose title starts with `title`."""
        def find():
            ids = self.xdotool("search", "--onlyvisible", "--name", "^" + title).split()
            return ids[-1] if ids else None
        return wait_for("window " + title, find, timeout)

    def window_gone(self, window_id, timeout=TIMEOUT):
        wait_for("window to close", lambda: window_id not in self.xdotool("search", "--onlyvisible", "--name", ".").split(),
                 timeout)

    def pid_of(self, window_id):
        return int(self.xdotool("getwindowpid", window_id))

    def focus(self, window_id):
        self.xdotool("windowfocus", "--sync", window_id)

    def keys(self, window_id, *keys):
        """Key presses through the X server, into the focused window."""
        self.focus(window_id)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.1)

    def click_at(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", "1")

    def screenshot(self, window_id, name):
        path = os.path.join(self.shots, name + ".png")
        result = self.run(["import", "-window", str(window_id), path])
        if result.returncode != 0:
            raise AssertionError("screenshot failed: " + result.stderr)
        return path


def wait_exit(pid, timeout=TIMEOUT):
    """Waits for a process that is not our child (started by fennrow-shell)."""
    def gone():
        try:
            os.kill(pid, 0)
            with open("/proc/%d/stat" % pid) as stat:
                return stat.read().split()[2] == "Z"
        except (ProcessLookupError, FileNotFoundError):
            return True
    wait_for("process %d to end" % pid, gone, timeout)


# ---- AT-SPI ----

def atspi():
    try:
        import pyatspi  # noqa: F401 (Debian's python3-pyatspi)
    except ImportError:
        skip("python3-pyatspi is not installed")
    import pyatspi
    pyatspi.Registry.getDesktop(0)  # starts the registry before the program registers
    return pyatspi


def application(pyatspi, name="fennrow", timeout=TIMEOUT):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        # The client's cache follows the bus only while it handles events; ask afresh each time.
        desktop.clearCache()
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        return None
    return wait_for("application " + name + " on the accessibility bus", find, timeout)


def start_application(display, pyatspi, argv, name="fennrow", attempts=3):
    """Starts a program and waits for it on the accessibility bus; returns the process and the
    application. On a busy machine a program's registration with the bus is now and then lost (it
    runs, but never appears there): it is then started again, at most `attempts` times."""
    for attempt in range(1, attempts + 1):
        process = display.start(argv)
        try:
            return process, application(pyatspi, name, TIMEOUT / 2)
        except AssertionError:
            if attempt == attempts:
                raise
            print("%s did not appear on the accessibility bus; starting it again" % name)
            display.stop(process)


def find(root, role, name, timeout=TIMEOUT):
    """The first showing object below `root` with the role name (None: any) and accessible name."""
    def search(node, depth=0):
        if node is None or depth > 30:
            return None
        try:
            if (role is None or node.getRoleName() == role) and node.name == name and node.getState().contains(
                    __import__("pyatspi").STATE_SHOWING):
                return node
            for i in range(node.childCount):
                found = search(node.getChildAtIndex(i), depth + 1)
                if found is not None:
                    return found
        except Exception:  # an object that went away while we looked
            return None
        return None
    def attempt():
        root.clearCache()
        return search(root)
    return wait_for("%s %r" % (role, name), attempt, timeout)


def press(node):
    node.queryAction().doAction(0)


def centre(node):
    import pyatspi
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2
