# What `cmake --install` puts into a prefix for the desktop app: the
# executable, its launcher entry, AppStream metadata and hicolor icons.
include(GNUInstallDirs)

set(SONWICK_APP_ID "com.ardenvale.musicplayer")
set(SONWICK_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(SONWICK_ICON_SOURCES "${CMAKE_CURRENT_LIST_DIR}/../icons")

install(TARGETS sonwick RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT app)
install(FILES "${SONWICK_PACKAGING_DIR}/${SONWICK_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT app)
install(FILES "${SONWICK_PACKAGING_DIR}/${SONWICK_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT app)

# size -> source picture
set(SONWICK_ICON_SIZES
  "16:${SONWICK_PACKAGING_DIR}/icons/16x16.png"
  "24:${SONWICK_PACKAGING_DIR}/icons/24x24.png"
  "32:${SONWICK_ICON_SOURCES}/32x32.png"
  "48:${SONWICK_PACKAGING_DIR}/icons/48x48.png"
  "64:${SONWICK_PACKAGING_DIR}/icons/64x64.png"
  "128:${SONWICK_ICON_SOURCES}/128x128.png"
  "256:${SONWICK_ICON_SOURCES}/128x128@2x.png"
  "512:${SONWICK_PACKAGING_DIR}/icons/512x512.png")
foreach(entry IN LISTS SONWICK_ICON_SIZES)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 size)
  list(GET parts 1 source)
  install(FILES "${source}" RENAME "${SONWICK_APP_ID}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" COMPONENT app)
endforeach()
install(FILES "${SONWICK_ICON_SOURCES}/icon.svg" RENAME "${SONWICK_APP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT app)

# The install tree must pass the desktop's own validators.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(DESKTOP_FILE_VALIDATE AND APPSTREAMCLI)
  add_test(NAME sonwick_install_validates
           COMMAND "${CMAKE_CURRENT_LIST_DIR}/check-install.sh" "${CMAKE_BINARY_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/install-check")
endif()
