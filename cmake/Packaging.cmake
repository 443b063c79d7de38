# SPDX-License-Identifier: Apache-2.0
# The Debian package that `make package` builds with CPack from what data/CMakeLists.txt
# installs: build/tessarn_<version>-<revision>_<architecture>.deb. Its Depends line is computed
# by dpkg-shlibdeps (from dpkg-dev) from the libraries the two programs link, so that apt-get
# installs qpdf's and Qt's libraries with it. tests/package/check-package.sh holds it to what
# lintian asks of a package, and checks that two builds give the same bytes.
include(GNUInstallDirs)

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

# The package's own revision of the release: the version is <release>-<revision>, and its
# changelog is changelog.Debian.gz, as for any package that Debian builds from a release.
set(TESSARN_DEBIAN_REVISION 1)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TESSARN_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its Wayland platform plugin only when it is installed; without it the window falls
# back to X11 (XWayland) on a Wayland desktop. The fonts are the ones captions and PDF/A page
# numbers are drawn in first (DejaVu Sans, then WenQuanYi Micro Hei for Chinese, Japanese and
# Korean); without them fontconfig picks whatever else covers the text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-dejavu-core, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Debian changelog, made from CHANGELOG.md, compressed without name or time (gzip -n) so that
# it always gives the same bytes.
tessarn_changelog(debian debianChangelog package=${CPACK_PACKAGE_NAME}
                  revision=${TESSARN_DEBIAN_REVISION} maintainer=${CPACK_PACKAGE_CONTACT})
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.new "${debianChangelog}")
file(COPY_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.new
     ${PROJECT_BINARY_DIR}/debian/changelog.Debian ONLY_IF_DIFFERENT)
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog.Debian
            > ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
add_custom_target(tessarn_debian_changelog ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessarn)

include(CPack)
