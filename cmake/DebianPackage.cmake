# The Debian package of the application (cpack -G DEB in a build configured by scripts/package).
# Its dependencies on shared libraries come from the binaries (dpkg-shlibdeps); what the
# application only loads at run time, and so no binary names, is listed here: the GStreamer
# elements of its pipelines, the QML modules of its panels, Qt's X11 platform plugin, the icon
# and text fonts, and the desktop's opener.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mivolt)
set(CPACK_PACKAGE_VENDOR Mivolt)
set(CPACK_PACKAGE_CONTACT "Mivolt developers <developers@mivolt.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen, camera and microphone recorder in the tray")
set(CPACK_PACKAGE_DESCRIPTION
    "A tray icon opens small floating panels that record the display, a camera\n"
    "and a microphone at the same time into one recording bundle, with a strip to\n"
    "stop, pause, restart or delete the recording. Includes mivolt-record, the\n"
    "recorder on the command line.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://mivolt.example.com)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the application's own libraries through the executables' run path
# ($ORIGIN/../lib/mivolt) and leaves them out of the dependencies.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-pipewire
    qt6-qpa-plugins
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-shapes
    qml6-module-qt-labs-platform qml6-module-qt5compat-graphicaleffects
    qml6-module-qtqml-workerscript
    fonts-material-design-icons-iconfont fonts-inter xdg-utils)

# Debian's documentation of every package, its copyright and changelog (scripts/package turns
# this on).
option(MIVOLT_DEBIAN_DOCS "Install the Debian package's copyright and changelog" OFF)
if(MIVOLT_DEBIAN_DOCS)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
    add_custom_target(debian-changelog ALL DEPENDS ${changelog})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog} DESTINATION ${doc})
endif()
include(CPack)
