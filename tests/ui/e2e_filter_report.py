"""A run from the real window with a name filter set in the filter dialog: three dropped files, the
user asks for "Hidden", opens "Advanced", keeps only *.jpg, runs and confirms. Only the two photos
are hidden on disk, and the report window lists exactly those two. Both windows are photographed."""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import uidrive


def hidden(path):
    try:
        return bool(int(os.getxattr(path, "user.DOSATTRIB").decode().strip("\0"), 16) & 0x2)
    except OSError:
        return False


def press(root, role, name):
    """Presses a control found by its role and name; finds it again when the object it had went away
    (Qt renews accessible objects as a page changes)."""
    def attempt():
        try:
            uidrive.press(uidrive.find(root, role, name))
            return True
        except Exception:  # GLib.GError: the object path is gone
            return None
    uidrive.wait_for("pressing %s %r" % (role, name), attempt)


def table_rows(table):
    """The texts of an accessible table, row by row."""
    cells = table.queryTable()
    return [[cells.getAccessibleAt(r, c).name for c in range(cells.nColumns)] for r in range(cells.nRows)]


def main():
    args = uidrive.parse_args()
    uidrive.in_dbus_session(args)
    pyatspi = uidrive.atspi()
    build = os.path.abspath(args.build)
    with uidrive.Display(build, args.shots) as display:
        folder = display.folder("pictures")
        files = {name: os.path.join(folder, name) for name in ("a.jpg", "b.jpg", "notes.txt")}
        for path in files.values():
            with open(path, "w") as out:
                out.write("x")
        display.write_settings({"ShowAlwaysReport": 1}, {"DetailedLogging": 1})
        _, app = uidrive.start_application(display, pyatspi,
                                           [os.path.join(build, "fennrow"), "--drop"] + sorted(files.values()))
        main_window = display.window("Fennrow 11")
        uidrive.find(app, "label", "3 Files, 0 Folders")
        press(app, "check box", "Hidden")
        press(app, "push button", "Advanced")

        dialog = uidrive.find(app, "dialog", "Configure Filter")
        dialog_window = display.window("Configure Filter")
        display.screenshot(dialog_window, "filter-attributes")
        press(dialog, "page tab", "Names")
        press(dialog, "check box", "Use names")
        press(dialog, "radio button", "Exclude all items, except")
        memo = uidrive.find(dialog, "text", "Name patterns, one per line")
        display.focus(dialog_window)
        display.click_at(*uidrive.centre(memo))
        display.keys(dialog_window, "minus", "shift+f", "space", "asterisk", "period", "j", "p", "g")
        uidrive.wait_for("the typed pattern", lambda: memo.queryText().getText(0, -1) == "-F *.jpg")
        display.screenshot(dialog_window, "filter-names")
        press(dialog, "push button", "OK")
        display.window_gone(dialog_window)
        uidrive.find(app, None, "Item filters are active")  # the filter picture beside "Advanced"

        press(app, "push button", "OK")
        confirmation = uidrive.find(app, "dialog", "Processing Confirmation")
        press(confirmation, "push button", "OK")
        uidrive.wait_for("the photos hidden", lambda: hidden(files["a.jpg"]) and hidden(files["b.jpg"]))
        uidrive.find(app, "label", "Processing Summary Report")  # the run ends on the Reporting page
        assert not hidden(files["notes.txt"]), "the filter let notes.txt through"

        press(app, "push button", "Details")
        report = uidrive.find(app, "dialog", "Detailed Reporting")
        report_window = display.window("Detailed Reporting")
        changed = uidrive.find(report, "table", "Changed items")
        failed = uidrive.find(report, "table", "Failed items")
        rows = uidrive.wait_for("the changed items", lambda: table_rows(changed) or None)
        assert sorted(row[0] for row in rows) == ["a.jpg", "b.jpg"], rows
        assert all(row[2] == folder and row[3] == "File" for row in rows), rows
        assert all(row[4][1] == "-" and row[5][1] == "H" for row in rows), rows  # the hidden letter
        assert table_rows(failed) == [], table_rows(failed)
        display.screenshot(report_window, "report-window")

        press(report, "push button", "Close")
        display.window_gone(report_window)
        pid = display.pid_of(main_window)
        press(app, "push button", "Cancel")
        uidrive.wait_exit(pid)
        assert not hidden(files["notes.txt"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
