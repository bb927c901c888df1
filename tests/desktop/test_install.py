"""`cmake --install` into a staging folder (DESTDIR, prefix /usr): every file in its place, and the
staged fennrow-cli and fennrow (offscreen) run from there and find their messages.ini: beside the
program first, then in $XDG_DATA_DIRS/fennrow/, then in the installation's own share/fennrow/."""

import os
import signal
import subprocess
import time

import desktoptest as dt


def translated(example, summary):
    """The example translation with one key set: the summary log's heading."""
    assert ";MSG_RSLogSummary=Processing summary:" in example
    return example.replace(";MSG_RSLogSummary=Processing summary:", "MSG_RSLogSummary=" + summary)


def window_log_line(home, program, log, timeout=30.0):
    """Starts the window offscreen until its debug log names the translation file it loaded."""
    window = subprocess.Popen([program], env=dict(home.env, QT_QPA_PLATFORM="offscreen"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and window.poll() is None:
            if os.path.exists(log):
                for line in open(log, encoding="utf-8", errors="replace"):
                    if "Translation file loaded: " in line:
                        return line.split("Translation file loaded: ", 1)[1].strip()
            time.sleep(0.1)
        return None
    finally:
        window.send_signal(signal.SIGKILL)
        window.wait()


def main():
    args = dt.arguments()
    f = dt.Failures()
    home = dt.Home(args.build)
    stage = home.path("stage")
    result = subprocess.run(["cmake", "--install", args.build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=stage),
                            capture_output=True, text=True, timeout=300)
    if not f.check(result.returncode == 0, "cmake --install: " + result.stdout + result.stderr):
        f.finish()
    installed = sorted(os.path.relpath(os.path.join(folder, name), stage)
                       for folder, _, names in os.walk(stage) for name in names)
    for path in dt.INSTALLED_FILES:
        f.check(path in installed, path + " is installed")
    for path in ("usr/bin/fennrow", "usr/bin/fennrow-cli", "usr/bin/fennrow-shell"):
        f.check(os.access(os.path.join(stage, path), os.X_OK), path + " is executable")

    bin_dir = os.path.join(stage, "usr", "bin")
    share = os.path.join(stage, "usr", "share")
    example = os.path.join(share, "fennrow", "messages.ini")
    with open(example, encoding="utf-8") as staged:
        pristine = staged.read()
    photo = home.path("photo.jpg")
    open(photo, "wb").close()
    # A private copy of the installation's share folder, and one beside the program.
    xdg_share = home.path("xdg-share")
    os.makedirs(os.path.join(xdg_share, "fennrow"))
    with open(os.path.join(xdg_share, "fennrow", "messages.ini"), "w", encoding="utf-8") as copy:
        copy.write(translated(pristine, "Zusammenfassung (XDG):"))
    installation = translated(pristine, "Zusammenfassung (Installation):")
    with open(example, "w", encoding="utf-8") as staged:
        staged.write(installation)
    beside = os.path.join(bin_dir, "messages.ini")
    cases = [  # (XDG_DATA_DIRS, a file beside the program, the heading expected)
        (home.path("empty"), False, "Zusammenfassung (Installation):"),
        (xdg_share, False, "Zusammenfassung (XDG):"),
        (xdg_share, True, "Zusammenfassung (beside):"),
    ]
    for data_dirs, with_beside, heading in cases:
        if with_beside:
            with open(beside, "w", encoding="utf-8") as file:
                file.write(translated(pristine, "Zusammenfassung (beside):"))
        home.env["XDG_DATA_DIRS"] = data_dirs
        run = home.run([os.path.join(bin_dir, "fennrow-cli"), "--simulate", photo])
        output = run.stdout.decode(errors="replace")
        f.check(run.returncode == 0 and heading in output, "fennrow-cli finds %s: %s%s" % (
            heading, output, run.stderr.decode(errors="replace")))

    # The window, with its debug log on, says which file it loaded.
    os.remove(beside)
    home.env["XDG_DATA_DIRS"] = home.path("empty")
    settings = os.path.join(home.env["XDG_CONFIG_HOME"], "Fennrow")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "registry.reg"), "w", encoding="utf-8") as registry:
        registry.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Fennrow]\n"
                       "\"DebugEnabled\"=dword:00000001\n\"Version\"=\"11.51\"\n")
    log = os.path.join(home.env["TEMP"], "Fennrow", "fwmain-debug.txt")
    loaded = window_log_line(home, os.path.join(bin_dir, "fennrow"), log)
    print("the window loaded " + str(loaded))
    f.check(loaded is not None and os.path.samefile(loaded, example),
            "the staged window loads %s, not %s" % (example, loaded))
    home.close()
    f.finish()


if __name__ == "__main__":
    main()
