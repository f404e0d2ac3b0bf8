# cmake --install: the two programs and the engine folder side by side in
# <prefix>/lib/ardentic-translate (each program finds resources/engine and
# its companion beside its own file), commands in <prefix>/bin, and the
# desktop entry with its icon.
include(GNUInstallDirs)
set(app_dir ${CMAKE_INSTALL_LIBDIR}/ardentic-translate)

install(TARGETS velloran-desktop velloran-mcp RUNTIME DESTINATION ${app_dir})
install(DIRECTORY ${VELLORAN_ENGINE_DIR}/ DESTINATION ${app_dir}/resources/engine USE_SOURCE_PERMISSIONS)
foreach(program velloran-desktop velloran-mcp)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK ../${app_dir}/${program} \"\${bin}/${program}\" SYMBOLIC)")
endforeach()

find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
set(icon ${CMAKE_CURRENT_BINARY_DIR}/com.ardentic.translate.png)
add_custom_command(OUTPUT ${icon}
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install/icon.sh ${icon}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/install/icon.sh
  COMMENT "Drawing the application icon")
add_custom_target(velloran_desktop_icon ALL DEPENDS ${icon})
install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The entry names the installed command by its absolute path.
install(CODE "
  set(VELLORAN_INSTALLED_DESKTOP \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velloran-desktop\")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/install/com.ardentic.translate.desktop.in
                 ${CMAKE_CURRENT_BINARY_DIR}/com.ardentic.translate.desktop @ONLY)")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/com.ardentic.translate.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

add_test(NAME desktop_install COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.sh ${CMAKE_BINARY_DIR})
