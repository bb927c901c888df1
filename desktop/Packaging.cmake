# The Debian package (`make package`: build/release/fennrow_<version>_amd64.deb), made by CPack from
# the install rules above, with its dependencies computed from the programs (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fennrow)
set(CPACK_PACKAGE_VENDOR "The Fennrow developers")
set(CPACK_PACKAGE_CONTACT "The Fennrow developers <maintainers@${FENNROW_HOME_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change attributes, timestamps and photo dates of many files at once")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Fennrow changes, in one run, the attributes, the created, modified and
accessed times, the date inside JPEG photos (EXIF) and the letter case of the
names of a selection of files and folders. It walks into sub-folders, filters
the items by date, size, attributes and name, previews a run without touching
anything, and puts an item back as it was when a change of it fails half-way.
.
The window is started from the context menu of Dolphin, Files (Nautilus),
Thunar, Nemo, Caja or PCManFM-Qt, or on its own; fennrow-cli runs the same
engine from a terminal.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${FENNROW_HOME_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Desktop notifications for the launcher's errors; the python extension for Files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnotify-bin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus, ntfs-3g")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installed under /usr, and with DESTDIR, so that the install rules see the real prefix (the
# autostart entry then goes to /etc/xdg, a configuration file of the package).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/xdg/autostart/fennrow-menus.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
include(CPack)
