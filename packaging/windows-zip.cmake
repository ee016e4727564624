# The portable zip for Windows (cpack -G ZIP, through
# scripts/package-windows.sh): one folder with the four programs, exactly the
# DLLs they load, the plugins Qt loads from folders beside them, the examples
# and the README. Nothing is installed: a user unpacks it and runs.
set(package_name quellmark-marlisk)

set(zip_programs quellmark-cli marlisk-cli)
if(BUILD_GUI)
  list(APPEND zip_programs quellmark Marlisk)
endif()
install(TARGETS ${zip_programs} RUNTIME DESTINATION .)

# Qt looks for plugins in folders named after their kind beside the program:
# the platform plugin without which no window opens, and the style that gives
# the controls the system's own look (without it Qt falls back to a plain
# built-in style).
set(zip_plugins)
if(BUILD_GUI)
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
  set(zip_plugins
    "\${CMAKE_INSTALL_PREFIX}/platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>"
    "\${CMAKE_INSTALL_PREFIX}/styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>")
endif()

# The DLLs come from what the installed programs and plugins import, followed
# through Qt's own DLLs: Qt's libraries and the MinGW runtime they share are
# taken from Qt's folder; the system's DLLs stay out. A DLL of ours that is
# found nowhere stops the install.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_dll_dir "${qt_core_dll}" DIRECTORY)
set(zip_executables)
foreach(program ${zip_programs})
  list(APPEND zip_executables "\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:${program}>")
endforeach()
find_program(MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${MINGW_OBJDUMP}\")
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${zip_executables}
    MODULES ${zip_plugins}
    DIRECTORIES \"${qt_dll_dir}\"
    PRE_INCLUDE_REGEXES [[^Qt6[A-Za-z]+\\.dll$]] [[^libgcc_s_seh-1\\.dll$]] [[^libstdc\\+\\+-6\\.dll$]] [[^libwinpthread-1\\.dll$]]
    PRE_EXCLUDE_REGEXES [[.*]]
    RESOLVED_DEPENDENCIES_VAR zip_dlls
    UNRESOLVED_DEPENDENCIES_VAR zip_missing)
  if(zip_missing)
    message(FATAL_ERROR \"DLLs not found in ${qt_dll_dir}: \${zip_missing}\")
  endif()
  file(INSTALL \${zip_dlls} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
")

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${package_name}-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
