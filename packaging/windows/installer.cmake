# The NSIS installer of the Windows build: build-windows/tarvel-gui-VERSION-setup.exe.
find_program(TARVEL_MAKENSIS makensis)
if(NOT TARVEL_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer (scripts/bootstrap installs nsis)")
  return()
endif()
set(TARVEL_INSTALLER ${CMAKE_BINARY_DIR}/tarvel-gui-${TARVEL_APP_VERSION}-setup.exe)
set(_script ${CMAKE_CURRENT_LIST_DIR}/installer.nsi)
add_custom_command(OUTPUT ${TARVEL_INSTALLER}
  COMMAND ${TARVEL_MAKENSIS} -V2 -DAPP_VERSION=${TARVEL_APP_VERSION} -DPROGRAM_DIR=$<TARGET_FILE_DIR:tarvel-gui>
          -DAPP_ICON=${TARVEL_APP_ICO} -DOUT_FILE=${TARVEL_INSTALLER} ${_script}
  DEPENDS tarvel-gui windows-icons ${_script}
  COMMENT "Packaging the Windows installer")
add_custom_target(windows-installer ALL DEPENDS ${TARVEL_INSTALLER})
