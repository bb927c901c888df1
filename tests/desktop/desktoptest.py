"""Shared by the desktop tests: the build and source trees, a private home, a staged pair of
programs (the real fennrow-shell, and the hand-off probe in the place of fennrow), and what the
probe received."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77

# Every file an installation holds, below the root of a /usr installation.
INSTALLED_FILES = [
    "etc/xdg/autostart/fennrow-menus.desktop",
    "usr/bin/fennrow",
    "usr/bin/fennrow-cli",
    "usr/bin/fennrow-shell",
    "usr/share/applications/fennrow.desktop",
    "usr/share/bash-completion/completions/fennrow-cli",
    "usr/share/doc/fennrow/changelog.gz",
    "usr/share/doc/fennrow/copyright",
    "usr/share/doc/fennrow/fennrow-guide.html",
    "usr/share/doc/fennrow/main-window.png",
    "usr/share/fennrow/messages.ini",
    "usr/share/file-manager/actions/fennrow-open.desktop",
    "usr/share/file-manager/actions/fennrow-use-current.desktop",
    "usr/share/file-manager/actions/fennrow-use-saved.desktop",
    "usr/share/icons/hicolor/scalable/apps/fennrow.svg",
    "usr/share/kio/servicemenus/fennrow-open.desktop",
    "usr/share/kio/servicemenus/fennrow-use-current.desktop",
    "usr/share/kio/servicemenus/fennrow-use-saved.desktop",
    "usr/share/man/man1/fennrow-cli.1.gz",
    "usr/share/man/man1/fennrow-shell.1.gz",
    "usr/share/man/man1/fennrow.1.gz",
    "usr/share/metainfo/org.example.fennrow.metainfo.xml",
    "usr/share/nautilus-python/extensions/fennrow.py",
]

VERB_IDS = {0: "open", 1: "use-current", 2: "use-saved"}


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    args.build, args.source = os.path.abspath(args.build), os.path.abspath(args.source)
    return args


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def need(*programs):
    for program in programs:
        if shutil.which(program) is None:
            skip(program + " is not installed")


class Failures:
    """Checks that go on after a failure, so that one run shows every fault."""

    def __init__(self):
        self.count = 0

    def check(self, condition, what):
        if not condition:
            self.count += 1
            print("FAILED: " + what)
        return condition

    def equal(self, actual, expected, what):
        return self.check(actual == expected, "%s: %r, expected %r" % (what, actual, expected))

    def finish(self):
        if self.count:
            print("%d check(s) failed" % self.count)
            sys.exit(1)
        print("all checks passed")
        sys.exit(0)


class Home:
    """A private home with its XDG folders, and a folder of programs with a blank, a quote and a
    dollar sign in its name (every Exec line must quote it)."""

    def __init__(self, build):
        self.root = tempfile.mkdtemp(prefix="fennrow-desktop-", dir=build)
        self.bin = os.path.join(self.root, "bin dir's $HOME")
        os.makedirs(self.bin)
        self.probe_out = os.path.join(self.root, "probe.txt")
        self.env = dict(os.environ)
        for name, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                             ("XDG_CACHE_HOME", "cache"), ("TEMP", "temp"), ("XDG_CONFIG_DIRS", "etc-xdg"),
                             ("XDG_DATA_DIRS", "share")):
            path = os.path.join(self.root, folder)
            os.makedirs(path, exist_ok=True)
            self.env[name] = path
        self.env["PATH"] = self.bin + os.pathsep + self.env.get("PATH", "")
        self.env["FENNROW_PROBE_OUT"] = self.probe_out
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def stage_programs(self, build):
        shutil.copy2(os.path.join(build, "fennrow-shell"), os.path.join(self.bin, "fennrow-shell"))
        shutil.copy2(os.path.join(build, "fennrow-handoff-probe"), os.path.join(self.bin, "fennrow"))

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=120, **kwargs)

    def forget_probe(self):
        if os.path.exists(self.probe_out):
            os.remove(self.probe_out)

    def probe_payload(self, timeout=20.0):
        """The payload bytes the probe received, or None when it was not started in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.probe_out):
                with open(self.probe_out, "rb") as out:
                    text = out.read()
                marker = text.find(b"\npayload=")
                return text[marker + len(b"\npayload="):] if marker >= 0 else None
            time.sleep(0.05)
        return None

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def run(argv, **kwargs):
    """A tool's run, its output as text."""
    return subprocess.run(argv, capture_output=True, text=True, timeout=600, **kwargs)


def expected_payload(verb, paths):
    return b"|".join([b"-99999", b"-99999", str(verb).encode()] + [os.fsencode(p) for p in paths])
