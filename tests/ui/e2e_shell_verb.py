"""fennrow-shell --verb 1 FILE... opens the real window ready to run with the first file's values;
Enter presses OK, the keyboard confirms, and the other files take the model's read-only state."""

import os
import stat
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import uidrive


def read_only(path):
    return not (os.stat(path).st_mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))


def main():
    args = uidrive.parse_args()
    build = os.path.abspath(args.build)
    with uidrive.Display(build, args.shots) as display:
        files = display.folder("files")
        model = os.path.join(files, "model.txt")
        targets = [os.path.join(files, name) for name in ("a.txt", "b b.txt")]
        for path in [model] + targets:
            with open(path, "w") as out:
                out.write("x")
        os.chmod(model, 0o444)
        display.write_settings()

        shell = display.run([os.path.join(build, "fennrow-shell"), "--verb", "1", model] + targets)
        assert shell.returncode == 0, shell.stderr
        main_window = display.window("Fennrow 11")
        pid = display.pid_of(main_window)
        display.screenshot(main_window, "main-properties-shell-verb-1")

        display.keys(main_window, "Return")
        confirmation = display.window("Processing Confirmation")
        display.screenshot(confirmation, "dialog-confirmation")
        # Cancel has the focus and answers Enter; the keyboard user moves to OK and presses it.
        display.keys(confirmation, "shift+Tab", "space")
        uidrive.wait_for("the run's changes on disk", lambda: all(read_only(p) for p in targets))
        uidrive.wait_for("the report", lambda: "Processing run completed" in display.debug_log())
        display.screenshot(main_window, "main-reporting-after-run")

        display.keys(main_window, "Escape")
        uidrive.wait_exit(pid)
        assert read_only(model)
        log = display.debug_log()
        assert "Run mode: shell extension mode" in log, log
        assert "Form state saved" in log, log
    return 0


if __name__ == "__main__":
    sys.exit(main())
