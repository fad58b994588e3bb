# The installed layout, and its mirror in the build tree:
#   <prefix>/bin/pellowynd
#   <prefix>/libexec/pellowynd/pellowynd-windows   the window program
#   <prefix>/share/pellowynd/            the resource root (ZAVI/, VornArtwork/, the character
#                                        catalog, pictures)
#   <prefix>/share/applications/com.tarquelvane.Pellowynd.desktop
#   <prefix>/share/metainfo/com.tarquelvane.Pellowynd.metainfo.xml
#   <prefix>/share/icons/hicolor/<size>/apps/com.tarquelvane.Pellowynd.{png,svg}
# The program finds its resources at ../share/pellowynd from its own folder, so the folder
# names are fixed here rather than taken from GNUInstallDirs.
set(PELLOWYND_APP_ID com.tarquelvane.Pellowynd)
set(PELLOWYND_BUILD_RESOURCES ${PROJECT_BINARY_DIR}/share/pellowynd)
set(PELLOWYND_RESOURCE_FILES
  ${PROJECT_SOURCE_DIR}/resources/MenuBarIcon.png
  ${PROJECT_SOURCE_DIR}/resources/TovrelWallpaper4K.png
  ${PROJECT_BINARY_DIR}/resources/vorn-character-catalog.json)

# The build tree's resource root links to the sources (and the written character catalog).
file(MAKE_DIRECTORY ${PELLOWYND_BUILD_RESOURCES})
foreach(folder ZAVI VornArtwork)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/resources/${folder} ${PELLOWYND_BUILD_RESOURCES}/${folder} SYMBOLIC)
endforeach()
foreach(resource ${PELLOWYND_RESOURCE_FILES})
  get_filename_component(name ${resource} NAME)
  file(CREATE_LINK ${resource} ${PELLOWYND_BUILD_RESOURCES}/${name} SYMBOLIC)
endforeach()

# The desktop entry and the AppStream metadata, written with the project's version.
string(TIMESTAMP PELLOWYND_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/resources/${PELLOWYND_APP_ID}.desktop.in
  ${PROJECT_BINARY_DIR}/share/applications/${PELLOWYND_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/${PELLOWYND_APP_ID}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/share/metainfo/${PELLOWYND_APP_ID}.metainfo.xml @ONLY)

install(TARGETS pellowynd RUNTIME DESTINATION bin)
install(TARGETS pellowynd-windows RUNTIME DESTINATION libexec/pellowynd)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ZAVI ${PROJECT_SOURCE_DIR}/resources/VornArtwork
  DESTINATION share/pellowynd)
install(FILES ${PELLOWYND_RESOURCE_FILES} DESTINATION share/pellowynd)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/ DESTINATION share/icons)
install(FILES ${PROJECT_BINARY_DIR}/share/applications/${PELLOWYND_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${PROJECT_BINARY_DIR}/share/metainfo/${PELLOWYND_APP_ID}.metainfo.xml DESTINATION share/metainfo)
