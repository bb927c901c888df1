"""The Debian package as CPack builds it from this build tree: every installed file in it, the
autostart entry a configuration file, the dependencies computed from the programs, and no error
from lintian (when Debian's package checker is installed). gzip instead of xz keeps the test quick;
the package `make package` builds is the same but for its compression."""

import os
import shutil

import desktoptest as dt


def main():
    args = dt.arguments()
    dt.need("cpack", "dpkg-deb", "dpkg-shlibdeps", "file")
    f = dt.Failures()
    home = dt.Home(args.build)
    out = home.path("package")
    result = dt.run(["cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-G", "DEB", "-B", out,
                  "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"])
    packages = [name for name in os.listdir(out) if name.endswith(".deb")] if os.path.isdir(out) else []
    if not f.check(result.returncode == 0 and len(packages) == 1, "cpack: " + result.stdout + result.stderr):
        f.finish()
    deb = os.path.join(out, packages[0])
    f.check(packages[0].startswith("fennrow_") and packages[0].endswith("_amd64.deb"), packages[0])

    contents = dt.run(["dpkg-deb", "--contents", deb]).stdout
    listed = {line.split()[5].lstrip("./") for line in contents.splitlines() if len(line.split()) >= 6}
    for path in dt.INSTALLED_FILES:
        f.check(path in listed, path + " is in the package")
    f.equal(dt.run(["dpkg-deb", "--info", deb, "conffiles"]).stdout.strip(), "/etc/xdg/autostart/fennrow-menus.desktop",
            "the configuration files")
    depends = dt.run(["dpkg-deb", "--field", deb, "Depends"]).stdout
    for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libicu"):
        f.check(library in depends, library + " is among the computed dependencies: " + depends)

    if shutil.which("lintian"):
        lintian = dt.run(["lintian", "--tag-display-limit", "0", deb])
        errors = [line for line in lintian.stdout.splitlines() if line.startswith("E: ")]
        f.equal(errors, [], "lintian's errors")
        print(lintian.stdout)
    else:
        print("lintian is not installed: the package was not checked with it")
    home.close()
    f.finish()


if __name__ == "__main__":
    main()
