"""Every file-manager menu entry, per user (fennrow-shell --install-menus) and system-wide (the
build's), started as its file manager starts it, with three paths (one with a blank, one with
bytes that are not UTF-8): the real fennrow-shell must hand exactly those paths, with the entry's
verb, to the program it starts (the hand-off probe, standing in for fennrow).

Dolphin's service menus and the actions of Caja and PCManFM-Qt follow the Desktop Entry rules for
Exec, which `gio launch` applies as a desktop does. Nemo quotes each path in double quotes and
Thunar in single quotes before splitting the line as a shell would. The nautilus-python extension
runs against a stand-in for its Python bindings; the Nautilus scripts are run as Nautilus runs
them, in the current folder with the names of the selected items."""

import importlib.util
import os
import re
import shlex
import subprocess
import sys
import types
import xml.etree.ElementTree as ElementTree

import desktoptest as dt

STUB_BINDINGS = '''
import types


class MenuItem:
    def __init__(self, name, label, icon="", tip=""):
        self.name, self.label, self.icon = name, label, icon
        self.handlers = []

    def connect(self, signal, handler, *extra):
        self.handlers.append((signal, handler, extra))

    def activate(self):
        for signal, handler, extra in self.handlers:
            if signal == "activate":
                handler(self, *extra)


GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
Nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}), MenuItem=MenuItem)
'''


def read_key_file(path):
    """{group: {key: raw value}} of a desktop entry or GLib key file."""
    groups, group = {}, None
    with open(path, encoding="utf-8") as text:
        for line in text.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                group = groups.setdefault(line[1:-1], {})
            elif "=" in line and group is not None:
                key, value = line.split("=", 1)
                group[key] = value
    return groups


def key_file_unescaped(value):
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), "\\" + m.group(1)), value)


class ActionTest:
    def __init__(self, args):
        self.args = args
        self.f = dt.Failures()
        self.home = dt.Home(args.build)
        self.home.stage_programs(args.build)
        selection = self.home.path("selection")
        os.makedirs(selection)
        self.names = [b"plain.jpg", b"with blank.txt", b"raw\xff\xfe name"]
        self.paths = [os.path.join(os.fsencode(selection), name) for name in self.names]
        for path in self.paths:
            open(path, "wb").close()
        self.selection = selection
        self.system = os.path.join(args.build, "desktop", "menus")
        self.user = self.home.env["XDG_DATA_HOME"]

    def expect_handed_over(self, start, verb, paths, what):
        """Runs `start` and checks what the probe received."""
        self.home.forget_probe()
        start()
        payload = self.home.probe_payload()
        if self.f.check(payload is not None, what + ": the program was not started"):
            self.f.equal(payload, dt.expected_payload(verb, paths), what)

    # ---- Desktop Entry rules, through gio launch ----
    def gio_launch(self, exec_value, paths):
        launcher = self.home.path("launch.desktop")
        with open(launcher, "w", encoding="utf-8") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Launch\nExec=" + exec_value + "\n")
        result = self.home.run(["gio", "launch", launcher] + paths)
        self.f.check(result.returncode == 0, "gio launch: " + result.stderr.decode(errors="replace"))

    def check_dolphin(self, folder, per_user):
        for verb, name in dt.VERB_IDS.items():
            path = os.path.join(folder, "kio", "servicemenus", "fennrow-%s.desktop" % name)
            what = "Dolphin %s (%s)" % (name, "user" if per_user else "system")
            groups = read_key_file(path)
            entry = groups.get("Desktop Entry", {})
            self.f.equal((entry.get("Type"), entry.get("MimeType"), entry.get("X-KDE-Submenu")),
                         ("Service", "all/all;", "Fennrow"), what + " keys")
            self.f.equal(entry.get("X-KDE-MinNumberOfUrls"), "2" if verb == 1 else None, what + " fewest items")
            if per_user:
                self.f.check(os.access(path, os.X_OK), what + " is executable, as KDE asks of a user's menu")
            action = groups.get("Desktop Action " + entry.get("Actions", "").rstrip(";"), {})
            self.f.check(action.get("Icon") == "fennrow", what + " icon")
            self.expect_handed_over(lambda: self.gio_launch(action.get("Exec", ""), self.paths), verb, self.paths, what)

    def check_file_manager_actions(self, folder, per_user):
        for verb, name in dt.VERB_IDS.items():
            path = os.path.join(folder, "file-manager", "actions", "fennrow-%s.desktop" % name)
            what = "Caja/PCManFM-Qt %s (%s)" % (name, "user" if per_user else "system")
            groups = read_key_file(path)
            self.f.equal(groups.get("Desktop Entry", {}).get("Profiles"), "fennrow;", what + " profile")
            profile = groups.get("X-Action-Profile fennrow", {})
            self.f.equal(profile.get("SelectionCount"), ">1" if verb == 1 else None, what + " fewest items")
            self.expect_handed_over(lambda: self.gio_launch(profile.get("Exec", ""), self.paths), verb, self.paths, what)

    # ---- Nemo: paths in double quotes, then split as a shell splits ----
    def check_nemo(self):
        for verb, name in dt.VERB_IDS.items():
            action = read_key_file(os.path.join(self.user, "nemo", "actions", "fennrow-%s.nemo_action" % name))
            action = action.get("Nemo Action", {})
            what = "Nemo " + name
            self.f.equal((action.get("Selection"), action.get("Extensions"), action.get("Quote")),
                         ("m" if verb == 1 else "notnone", "any;", "double"), what + " keys")
            quoted = " ".join('"' + re.sub(r'(["\\$`])', r"\\\1", os.fsdecode(p)) + '"' for p in self.paths)
            argv = shlex.split(key_file_unescaped(action.get("Exec", "")).replace("%F", quoted))
            self.expect_handed_over(lambda: self.home.run(argv), verb, self.paths, what)

    # ---- Thunar: uca.xml, paths in single quotes ----
    def check_thunar(self):
        uca = os.path.join(self.home.env["XDG_CONFIG_HOME"], "Thunar", "uca.xml")
        result = self.home.run(["xmllint", "--noout", uca])
        self.f.check(result.returncode == 0, "uca.xml is well-formed: " + result.stderr.decode(errors="replace"))
        actions = {a.findtext("unique-id"): a for a in ElementTree.parse(uca).getroot().findall("action")}
        for verb, name in dt.VERB_IDS.items():
            what = "Thunar " + name
            action = actions.get("fennrow-verb-%d" % verb)
            if not self.f.check(action is not None, what + " is in uca.xml"):
                continue
            self.f.check(action.findtext("patterns") == "*" and action.find("directories") is not None
                         and action.find("other-files") is not None, what + " shows for files and folders")
            quoted = " ".join(shlex.quote(os.fsdecode(p)) for p in self.paths)
            argv = shlex.split(action.findtext("command").replace("%F", quoted))
            self.expect_handed_over(lambda: self.home.run(argv), verb, self.paths, what)

    # ---- Files (Nautilus): the python extension, and the scripts without it ----
    def load_extension(self, path, name):
        stub = self.home.path("stub", "gi", "repository")
        if not os.path.isdir(stub):
            os.makedirs(stub)
            open(os.path.join(os.path.dirname(stub), "__init__.py"), "w").close()
            with open(os.path.join(stub, "__init__.py"), "w") as bindings:
                bindings.write(STUB_BINDINGS)
            sys.path.insert(0, self.home.path("stub"))
        spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        return module.FennrowMenuProvider()

    @staticmethod
    def selected(paths):
        return [types.SimpleNamespace(get_location=lambda p=p: types.SimpleNamespace(get_path=lambda: os.fsdecode(p)))
                for p in paths]

    def check_nautilus_extension(self, path, per_user, what):
        os.environ.update(self.home.env)
        provider = self.load_extension(path, "fennrow_" + ("user" if per_user else "system"))
        one = [item.name for item in provider.get_file_items(self.selected(self.paths[:1]))]
        self.f.equal(one, ["Fennrow::open", "Fennrow::use-saved"], what + ": the entries for one item")
        remote = [types.SimpleNamespace(get_location=lambda: types.SimpleNamespace(get_path=lambda: None))]
        self.f.equal(provider.get_file_items(self.selected(self.paths) + remote), [], what + ": with a remote item")
        items = provider.get_file_items(None, self.selected(self.paths))  # the older call, with the window
        self.f.equal([item.label for item in items],
                     ["Change Attributes", "Change Attributes / Use Current", "Change Attributes / Use Saved"],
                     what + ": the captions")
        for verb, item in enumerate(items):
            self.expect_handed_over(item.activate, verb, self.paths, "%s %s" % (what, dt.VERB_IDS[verb]))
        return provider

    def check_nautilus(self):
        user_copy = os.path.join(self.user, "nautilus-python", "extensions", "fennrow.py")
        system_copy = os.path.join(self.system, "nautilus-python", "extensions", "fennrow.py")
        self.check_nautilus_extension(user_copy, True, "Files extension (user)")
        # The system's copy steps aside while the user has one, which holds the user's settings.
        provider = self.load_extension(system_copy, "fennrow_system_aside")
        self.f.equal(provider.get_file_items(self.selected(self.paths)), [], "Files extension (system) steps aside")
        self.home.env["XDG_DATA_HOME"] = self.home.path("no-user-data")
        self.check_nautilus_extension(system_copy, False, "Files extension (system)")
        self.home.env["XDG_DATA_HOME"] = self.user

    def check_nautilus_scripts(self):
        folder = os.path.join(self.user, "nautilus", "scripts", "Fennrow")
        scripts = {"open": "Change Attributes", "use-current": "Change Attributes \u2215 Use Current",
                   "use-saved": "Change Attributes \u2215 Use Saved"}
        for verb, name in dt.VERB_IDS.items():
            script = os.path.join(folder, scripts[name])
            what = "Nautilus script " + name
            if not self.f.check(os.access(script, os.X_OK), what + " is an executable script"):
                continue
            self.expect_handed_over(lambda: self.home.run([script] + self.names, cwd=self.selection), verb,
                                    self.paths, what + ", given bare names")
        # Scripts cannot ask for two items: the launcher refuses one for Use Current.
        self.home.forget_probe()
        result = self.home.run([os.path.join(folder, scripts["use-current"]), self.names[0]], cwd=self.selection)
        self.f.equal(result.returncode, 1, "Use Current with one item: exit code")
        self.f.check(b"needs at least two selected items" in result.stderr, "Use Current with one item: the reason")
        self.f.check(self.home.probe_payload(timeout=1.0) is None, "Use Current with one item: nothing started")

    def run(self):
        install = self.home.run([os.path.join(self.home.bin, "fennrow-shell"), "--install-menus"])
        if not self.f.check(install.returncode == 0, "--install-menus: " + install.stderr.decode(errors="replace")):
            self.f.finish()
        self.check_dolphin(self.user, True)
        self.check_dolphin(self.system, False)
        self.check_file_manager_actions(self.user, True)
        self.check_file_manager_actions(self.system, False)
        self.check_nemo()
        self.check_thunar()
        self.check_nautilus()
        self.check_nautilus_scripts()
        self.home.close()
        self.f.finish()


if __name__ == "__main__":
    dt.need("gio", "xmllint")
    ActionTest(dt.arguments()).run()
