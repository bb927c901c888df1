"""fennrow-shell's menu commands as a user runs them: --install-menus follows the stored settings
and the captions of the messages.ini beside it; --uninstall-menus leaves only the note that the
user removed them, which the login's --install-menus --at-login then respects."""

import os

import desktoptest as dt

REGISTRY = (
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Fennrow]\n\"Version\"=\"11.51\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\Fennrow\\Settings]\n"
    "\"ShowContextIcon\"=dword:00000000\n\"ShowContextCurrent\"=dword:00000000\n"
)


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


def main():
    args = dt.arguments()
    f = dt.Failures()
    home = dt.Home(args.build)
    home.stage_programs(args.build)
    shell = os.path.join(home.bin, "fennrow-shell")
    settings = os.path.join(home.env["XDG_CONFIG_HOME"], "Fennrow")
    os.makedirs(settings)
    with open(os.path.join(settings, "registry.reg"), "w", encoding="utf-8") as registry:
        registry.write(REGISTRY)
    with open(os.path.join(home.bin, "messages.ini"), "w", encoding="utf-8") as messages:
        messages.write("[Misc]\nMSG_GLMenuSaved=Attribute \u00e4ndern / Gespeicherte\n")
    data = home.env["XDG_DATA_HOME"]

    result = home.run([shell, "--install-menus"])
    f.equal(result.returncode, 0, "--install-menus: " + result.stderr.decode(errors="replace"))
    f.check(b"written: " + os.fsencode(data) in result.stdout, "--install-menus lists what it wrote")
    with open(os.path.join(data, "kio", "servicemenus", "fennrow-use-current.desktop"), encoding="utf-8") as menu:
        f.check("Hidden=true" in menu.read(), "Use Current is off, as stored")
    with open(os.path.join(data, "kio", "servicemenus", "fennrow-open.desktop"), encoding="utf-8") as menu:
        f.check("Icon=" not in menu.read(), "no icon, as stored")
    with open(os.path.join(data, "nemo", "actions", "fennrow-use-saved.nemo_action"), encoding="utf-8") as action:
        f.check("Name=Attribute \u00e4ndern / Gespeicherte\n" in action.read(), "the caption of messages.ini")
    f.check(os.path.exists(os.path.join(data, "nautilus", "scripts", "Fennrow",
                                        "Attribute \u00e4ndern \u2215 Gespeicherte")), "the script's name")

    result = home.run([shell, "--uninstall-menus"])
    f.equal(result.returncode, 0, "--uninstall-menus: " + result.stderr.decode(errors="replace"))
    f.equal(files_below(data), ["fennrow/menus.ini"], "what --uninstall-menus leaves")
    f.equal(files_below(home.env["XDG_CONFIG_HOME"]), ["Fennrow/registry.reg"], "the configuration afterwards")

    result = home.run([shell, "--install-menus", "--at-login"])
    f.equal((result.returncode, result.stdout), (0, b""), "--at-login after the user removed the menus")
    f.equal(files_below(data), ["fennrow/menus.ini"], "--at-login wrote nothing")
    os.remove(os.path.join(data, "fennrow", "menus.ini"))
    result = home.run([shell, "--install-menus", "--at-login"])
    f.equal((result.returncode, result.stdout), (0, b""), "--at-login for a new user is silent")
    f.check(os.path.exists(os.path.join(data, "kio", "servicemenus", "fennrow-open.desktop")),
            "--at-login installs for a user who never removed them")

    result = home.run([shell, "--install-menus", "/a"])
    f.equal(result.returncode, 2, "--install-menus with a path is a usage error")
    home.close()
    f.finish()


if __name__ == "__main__":
    main()
