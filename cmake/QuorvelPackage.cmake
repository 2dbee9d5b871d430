# The Debian package (`make package`, CPack's DEB generator): the install of cmake/QuorvelInstall.cmake
# under /usr. dpkg-shlibdeps names the libraries the binaries link; what they open only when needed
# is written out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel <support@quorvel.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writing assistant and clipboard history in the tray")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quorvel.app)
# CPack indents the lines below the summary and marks the empty one as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Select text in any program and press the hot key: Quorvel grabs the text,
rewrites it with a language model (one that runs on this computer, or an
OpenAI-compatible, Anthropic or Gemini key of your own), shows the original
and the result side by side and pastes the result back. It also keeps a
searchable history of everything you copy, images labelled and read.

The on-device model is downloaded on its first use.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/private")
# Opened at run time: text recognition and its English data, Qt's SVG icons, TIFF and WebP images,
# Wayland platform and (on X11) cursor themes, and the accessibility bus that names the programs
# copies come from.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libtesseract5, tesseract-ocr-eng, libqt6svg6, qt6-image-formats-plugins, qt6-wayland, libxcursor1, at-spi2-core")
include(CPack)
