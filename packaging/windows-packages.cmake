# The two Windows downloads, made by scripts/package-windows.sh from one
# install tree: the portable zip (cpack -G ZIP) and the installer (cpack -G
# NSIS). Both hold one folder with the four programs, exactly the DLLs they
# load, the plugins Qt loads from folders beside them, the examples and the
# README. The zip installs nothing: a user unpacks it and runs. The installer
# puts the same files into Program Files, adds Start-menu entries, registers
# its uninstaller and offers to put the folder on the user's PATH.
set(package_name quellmark-marlisk)

# The window programs carry their icons, which Windows shows for the files,
# the windows and the Start-menu entries.
if(BUILD_GUI)
  foreach(program quellmark Marlisk)
    string(TOLOWER ${program} icon)
    set(icon_rc ${CMAKE_CURRENT_BINARY_DIR}/${program}_icon.rc)
    file(WRITE ${icon_rc} "IDI_ICON1 ICON \"${CMAKE_CURRENT_SOURCE_DIR}/${icon}.ico\"\n")
    target_sources(${program} PRIVATE ${icon_rc})
  endforeach()
endif()

set(zip_programs quellmark-cli marlisk-cli)
if(BUILD_GUI)
  list(APPEND zip_programs quellmark Marlisk)
endif()
install(TARGETS ${zip_programs} RUNTIME DESTINATION .)
# The command-line programs themselves: the DLL that each one's launcher
# loads (cmake/CliProgram.cmake).
set(zip_cli_dlls quellmark-cli-program marlisk-cli-program)
install(TARGETS ${zip_cli_dlls} LIBRARY DESTINATION .)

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
foreach(program ${zip_programs} ${zip_cli_dlls})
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

set(CPACK_GENERATOR ZIP NSIS)
# The NSIS lines below hold quotes and backslashes: CPack passes every value
# on as it is written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quellmark and Marlisk")
set(CPACK_PACKAGE_FILE_NAME ${package_name}-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)

# The installer: C:\Program Files\Quellmark and Marlisk, one entry in "Apps"
# (an older version is uninstalled first), the two window programs in the
# Start menu. The executables lie in the installation's top folder, as in the
# zip. The name of the uninstaller marks an installed copy for Marlisk
# (programmer/shell/settings_location.cpp).
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quellmark and Marlisk")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${package_name})
set(CPACK_NSIS_PACKAGE_NAME "Quellmark and Marlisk")
set(CPACK_NSIS_DISPLAY_NAME "Quellmark and Marlisk ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_MUI_ICON ${CMAKE_CURRENT_SOURCE_DIR}/quellmark.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_CURRENT_SOURCE_DIR}/quellmark.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME quellmark.exe)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
if(BUILD_GUI)
  set(CPACK_PACKAGE_EXECUTABLES quellmark quellmark Marlisk Marlisk)
endif()
set(CPACK_NSIS_MODIFY_PATH OFF)
# A 64-bit installer for 64-bit programs: Windows runs it without its 32-bit
# layer (and Wine without wine32), and it writes the 64-bit registry.
set(CPACK_NSIS_DEFINES
  "Target amd64-unicode
  !define QM_UNINSTALL_KEY \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${package_name}\"
  !include \"${CMAKE_CURRENT_SOURCE_DIR}/windows-installer.nsh\"")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "Call QmOfferPath")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Call un.QmRemovePath")
# CPack's uninstaller removes its key under the vendor's, not the vendor's
# own; this hook runs after that removal.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
# The installer's file name says what it is, beside the zip's.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/windows-cpack-options.cmake)
include(CPack)
