"""The desktop files as the desktop's own validators read them: the desktop entries, the AppStream
metainfo (its launchable and its screenshot's picture), the icon, the man pages."""

import glob
import os

import desktoptest as dt


def main():
    args = dt.arguments()
    dt.need("desktop-file-validate", "appstreamcli", "xmllint", "man")
    f = dt.Failures()
    desktop = os.path.join(args.source, "desktop")

    # The service menus of Dolphin and the actions of Caja are not desktop entries of the
    # specification (Type=Service, Type=Action): the validator refuses their types, so the action
    # tests read them as their file managers do.
    for entry in ("fennrow.desktop", "fennrow-menus.desktop"):
        result = dt.run(["desktop-file-validate", os.path.join(desktop, entry)])
        f.check(result.returncode == 0 and not result.stdout.strip(), entry + ": " + result.stdout + result.stderr)

    metainfo = glob.glob(os.path.join(args.build, "desktop", "*.metainfo.xml"))
    if f.equal(len(metainfo), 1, "the metainfo files of the build"):
        result = dt.run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo[0]])
        f.check(result.returncode == 0, "appstreamcli: " + result.stdout + result.stderr)
        text = open(metainfo[0], encoding="utf-8").read()
        f.check("<launchable type=\"desktop-id\">fennrow.desktop</launchable>" in text, "the launchable")
        f.check(os.path.isfile(os.path.join(args.source, "ui", "guide", "main-window.png")),
                "the screenshot's picture is the guide's main-window.png")
        f.check("/screenshots/main-window.png</image>" in text, "the screenshot")

    result = dt.run(["xmllint", "--noout", os.path.join(desktop, "fennrow.svg")])
    f.check(result.returncode == 0, "the icon is well-formed XML: " + result.stderr)

    pages = glob.glob(os.path.join(args.build, "desktop", "man", "*.1"))
    f.equal(len(pages), 3, "the man pages of the build")
    for page in pages:
        result = dt.run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        f.check(result.returncode == 0 and not result.stderr.strip(), page + ": " + result.stderr)
        f.check(".SH NAME" in open(page, encoding="utf-8").read(), page + " has a NAME section")
    f.finish()


if __name__ == "__main__":
    main()
