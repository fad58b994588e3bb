# The management window's QML documents (and those of the other windows that share them), built
# into the interface library as resources under qrc:/pellowynd/interface/qml/. Every .qml file of
# this folder is taken, so a new document needs no change here.
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick QuickControls2)
file(GLOB pellowynd_qml_documents CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.qml)
qt_add_resources(pellowynd_interface pellowynd_qml
  PREFIX /pellowynd/interface/qml
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${pellowynd_qml_documents})
