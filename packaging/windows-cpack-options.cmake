# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE): the zip
# holds one folder named after it; the installer, which installs into a
# folder of its own, is named -setup.exe beside the zip.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
