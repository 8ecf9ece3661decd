# The Windows window program, tarvel-gui.exe: the core, the tray, the single-instance guard and the page served
# to an app window of the system's browser. The OS-neutral parts of the Linux shell are built here as they are;
# the *_windows.cpp files are the twins of its desktop parts.
set(_generated ${CMAKE_BINARY_DIR}/generated)

# The icon generators run on the machine that builds: compiled with its own compiler.
find_program(TARVEL_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(_tools ${CMAKE_BINARY_DIR}/host-tools)
function(tarvel_host_tool name)
  add_custom_command(OUTPUT ${_tools}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_tools}
    COMMAND ${TARVEL_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/generators/${name}.cpp
            -o ${_tools}/${name} ${ARGN}
    DEPENDS ${CMAKE_SOURCE_DIR}/generators/${name}.cpp
    COMMENT "Building the generator ${name} for this machine"
    VERBATIM)
endfunction()
tarvel_host_tool(draw_icon -lpng)
tarvel_host_tool(pack_ico)

# The icon as .ico files for the window, the tray and the installer: the blue emblem (the program, and the tray
# while sharing) and the grey one (the tray at rest).
set(_icon_sizes 16 24 32 48 64 128 256)
set(_icon_dir ${CMAKE_BINARY_DIR}/icons)
set(_app_pngs)
set(_idle_pngs)
foreach(size ${_icon_sizes})
  list(APPEND _app_pngs ${_icon_dir}/${size}.png)
  list(APPEND _idle_pngs ${_icon_dir}/idle-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${_icon_dir}/tarvel-gui.ico ${_icon_dir}/idle.ico
  COMMAND ${_tools}/draw_icon ${_icon_dir} ${_icon_sizes}
  COMMAND ${_tools}/pack_ico ${_icon_dir}/tarvel-gui.ico ${_app_pngs}
  COMMAND ${_tools}/pack_ico ${_icon_dir}/idle.ico ${_idle_pngs}
  DEPENDS ${_tools}/draw_icon ${_tools}/pack_ico
  COMMENT "Drawing the icons"
  VERBATIM)
set(TARVEL_APP_ICO ${_icon_dir}/tarvel-gui.ico CACHE INTERNAL "The program's icon file")
configure_file(${_shell}/window/resources.rc.in ${_generated}/resources.rc @ONLY)
set_source_files_properties(${_generated}/resources.rc PROPERTIES
  OBJECT_DEPENDS "${_icon_dir}/tarvel-gui.ico;${_icon_dir}/idle.ico")
add_custom_target(windows-icons DEPENDS ${_icon_dir}/tarvel-gui.ico ${_icon_dir}/idle.ico)

# What the Windows program shares with the Linux shell, unchanged.
set(_neutral window/shell_host page/kept_log tray/tray_texts tray/tray_menu tray/tray_controller tray/stop_timer
  tray/quit desktop/desktop_commands window/window_commands update/updater_commands update/updater
  update/updater_backend update/version_order page/service_registry page/permissions page/page_notices
  desktop/handed_folder desktop/open_url desktop/desktop_font_style window/handover_args window/later_launch
  arrivals/received_services)
if(NOT TARGET tarvel_page_files)
  list(APPEND _neutral desktop/desktop_settings)
endif()
list(TRANSFORM _neutral PREPEND ${_shell}/)
list(TRANSFORM _neutral APPEND .cpp)
set(_twins window/message_window window/browser_window tray/tray_windows desktop/clipboard_windows
  tray/quit_dialog_windows desktop/languages_windows desktop/start_with_session_windows desktop/openers_windows
  desktop/url_scope_windows desktop/file_chooser_windows desktop/desktop_font_windows window/command_line_windows
  arrivals/received_files_windows)
list(TRANSFORM _twins PREPEND ${_shell}/)
list(TRANSFORM _twins APPEND .cpp)
add_library(tarvel_shell_windows STATIC ${_neutral} ${_twins} ${TARVEL_PLATFORM_SHELL_SOURCES})
target_link_libraries(tarvel_shell_windows PUBLIC tarvel_core
  shell32 shlwapi ole32 oleaut32 uuid urlmon user32 gdi32 advapi32)
if(TARGET tarvel_page_files)
  target_link_libraries(tarvel_shell_windows PUBLIC tarvel_page_files)
endif()

# The program users run, and its twin for the end-to-end tests (the folder picker answered by a variable).
foreach(program tarvel-gui tarvel-gui-test)
  add_executable(${program} WIN32 ${_shell}/window/win_main.cpp ${_generated}/resources.rc)
  target_link_libraries(${program} PRIVATE tarvel_shell_windows)
  target_link_options(${program} PRIVATE -municode)
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()
target_sources(tarvel-gui PRIVATE ${_shell}/desktop/pick_hook_none.cpp)
target_sources(tarvel-gui-test PRIVATE ${_shell}/desktop/pick_hook_test.cpp)
