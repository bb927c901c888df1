"""`make run ARGS="PATH..."` opens the window with those paths dropped on it; a screen-reader user
ticks "Hidden" by its caption, presses OK and confirms, all through the accessibility tree
(AT-SPI), and the file is hidden afterwards. On the way, every page and the small dialogs are
photographed."""

import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import uidrive


def dos_attributes(path):
    try:
        return int(os.getxattr(path, "user.DOSATTRIB").decode().strip("\0"), 16)
    except OSError:
        return 0


def main():
    args = uidrive.parse_args()
    uidrive.in_dbus_session(args)
    pyatspi = uidrive.atspi()
    source = args.source or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    build = os.path.abspath(args.build)
    with uidrive.Display(build, args.shots) as display:
        # A short folder: the window shortens a long selection path, and the test finds the label by
        # the path it shows.
        folder = tempfile.mkdtemp(prefix="fw-drop-")
        photo = os.path.join(folder, "holiday.txt")
        with open(photo, "w") as out:
            out.write("x")
        display.write_settings({"ShowAlwaysReport": 1})
        preset = os.path.basename(build)
        make, app = uidrive.start_application(
            display, pyatspi,
            ["make", "--no-print-directory", "-C", source, "run", "RUN_PRESET=" + preset, "ARGS=" + photo])
        main_window = display.window("Fennrow 11")
        uidrive.find(app, "label", photo)  # the dropped file is the selection
        uidrive.press(uidrive.find(app, "check box", "Hidden"))
        display.screenshot(main_window, "main-properties-drop")
        uidrive.press(uidrive.find(app, "push button", "OK"))
        dialog = uidrive.find(app, "dialog", "Processing Confirmation")
        uidrive.press(uidrive.find(dialog, "push button", "OK"))
        uidrive.wait_for("the hidden attribute", lambda: dos_attributes(photo) & 0x2)
        uidrive.find(app, "label", "Processing Summary Report")  # the run ends on the Reporting page

        for page in ("Settings", "About", "Properties", "Reporting"):
            uidrive.press(uidrive.find(app, "page tab", page))
            uidrive.find(app, "page tab", page)
            display.screenshot(main_window, "main-" + page.lower())

        # The report location does not exist yet: the export explains and asks for a folder.
        uidrive.press(uidrive.find(app, "push button", "Export"))
        info = display.window("Processing Confirmation")
        display.screenshot(info, "dialog-information")
        uidrive.press(uidrive.find(uidrive.find(app, "dialog", "Processing Confirmation"), "push button", "OK"))
        chooser = uidrive.find(app, None, "Select folder")
        uidrive.press(uidrive.find(chooser, "push button", "Cancel"))

        uidrive.press(uidrive.find(app, "page tab", "Settings"))
        uidrive.press(uidrive.find(app, "push button", "Reset"))
        reset = display.window("Processing Confirmation")
        display.screenshot(reset, "dialog-reset")
        uidrive.press(uidrive.find(app, "push button", "No"))

        uidrive.press(uidrive.find(app, "push button", "Cancel"))
        assert make.wait(timeout=uidrive.TIMEOUT) == 0
        log = display.debug_log()
        assert "Run mode: portable/drop mode" in log, log
        assert "Processing dropped items: count=1, context id=0" in log, log
    shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
