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
if(BUILD_GUI)
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
endif()

# The DLLs come from what the installed programs and plugins import, followed
# through the DLLs themselves: whatever of that is in Qt's folder (Qt's
# libraries and the MinGW runtime they share) goes beside the programs; the
# rest is the system's.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_dll_dir "${qt_core_dll}" DIRECTORY)
set(zip_loaders)
foreach(program ${zip_programs})
  list(APPEND zip_loaders "$<TARGET_FILE_NAME:${program}>")
endforeach()
if(BUILD_GUI)
  list(APPEND zip_loaders
    "platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>"
    "styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>")
endif()
find_program(MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
install(CODE "
  set(zip_loaders \"${zip_loaders}\")
  set(zip_dll_dir \"${qt_dll_dir}\")
  set(zip_objdump \"${MINGW_OBJDUMP}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/windows-dlls.cmake\")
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
