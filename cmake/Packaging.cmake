# The Debian package that `make package` builds with CPack from what data/CMakeLists.txt
# installs: build/tessarn_<version>_<architecture>.deb. Its Depends line is computed by
# dpkg-shlibdeps (from dpkg-dev) from the libraries the two programs link, so that apt-get
# installs qpdf's and Qt's libraries with it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessarn developers")
set(CPACK_PACKAGE_CONTACT "Tessarn maintainers <maintainers@users.noreply.c-seed-5d6453d1.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add form fields to many pages of a PDF at once")
# Lines as Debian wants them, under 80 columns; CPack indents each one.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tessarn adds interactive AcroForm fields to a range of pages of a PDF in\n"
    "one run: page numbers (Page 3 of 12), a button that jumps to the table of\n"
    "contents, or a button that prints the page it is on. It comes as a Qt\n"
    "window with a viewer, tessarn, and as the command-line tool tessarn-batch\n"
    "for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build tree; the package carries stripped programs.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its Wayland platform plugin only when it is installed; without it the window falls
# back to X11 (XWayland) on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
