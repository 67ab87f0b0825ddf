# What `cmake --install` puts where, and the Debian package made from the same
# rules by `cpack -G DEB`:
#   bin/lorvex, bin/lorvex-db
#   share/applications/<id>.desktop           the menu entry
#   share/icons/hicolor/scalable/apps/<id>.svg the icon
#   share/metainfo/<id>.metainfo.xml          the software-centre description
#   share/lorvex/demo_1.db                    copied into each user's data folder on first run
#   share/lorvex/quillet.pdf                  the manual F1 opens
# An installed program has no "_cfg" beside it, so it keeps its files in the
# per-user folders (see src/shell/workspace.h).

install(TARGETS lorvex lorvex-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/${LORVEX_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${LORVEX_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/${LORVEX_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${LORVEX_BIN_DIR}/_demo/demo_1.db ${LORVEX_BIN_DIR}/quillet.pdf
    DESTINATION ${LORVEX_INSTALL_SHAREDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lorvex)
set(CPACK_PACKAGE_VENDOR "Lorvex Soft")
set(CPACK_PACKAGE_CONTACT "Lorvex Soft <support@lorvex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "private picture browser with encrypted picture databases")
set(CPACK_PACKAGE_DESCRIPTION "Lorvex shows the pictures of a folder as a grid of thumbnails and \
one at a time in a zoomable view, and keeps private pictures in databases whose picture data \
is enciphered with a password. lorvex-db works on the same databases from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.lorvex.example/")
# The shared libraries come from dpkg-shlibdeps; the plug-ins loaded at run
# time are named here: the X11/Wayland platform plug-ins, Qt's GIF, TIFF,
# ICO, MNG and TGA readers, and ImageMagick's coders for the other formats.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-image-formats-plugins, libmagickcore-6.q16-6-extra")
# F1 opens the manual with the desktop's PDF viewer through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)

# Everything the window needs to run from the build tree: what scripts/run
# builds (and no test or benchmark): the program, lorvex-db, the
# demonstration database and the manual.
add_custom_target(lorvex_program)
add_dependencies(lorvex_program lorvex lorvex-db lorvex_demo_db lorvex_manual)
