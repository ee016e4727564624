# add_cli_program(NAME SOURCES file... LIBRARIES library...): the command-line
# program NAME, whose sources define cliProgramMain()
# (common/cli_start/cli_program.h). It is one executable, except on Windows:
# there NAME.exe is the launcher (common/cli_start/console_launcher.cpp),
# which loads only the system's DLLs so that it hears Ctrl-C from the
# process's first moment, and the program itself, with Qt, is NAME.dll beside
# it (the target NAME-program), which the launcher loads.
function(add_cli_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  set(start ${PROJECT_SOURCE_DIR}/common/cli_start)
  if(NOT WIN32)
    add_executable(${name} ${start}/cli_main.cpp ${arg_SOURCES})
    target_include_directories(${name} PRIVATE ${start})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    project_warnings(${name})
    return()
  endif()

  add_library(${name}-program MODULE ${arg_SOURCES})
  set_target_properties(${name}-program PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_include_directories(${name}-program PRIVATE ${start})
  target_compile_definitions(${name}-program PRIVATE "CLI_PROGRAM_EXPORT=__declspec(dllexport)")
  target_link_libraries(${name}-program PRIVATE ${arg_LIBRARIES})
  project_warnings(${name}-program)

  add_executable(${name} ${start}/console_launcher.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_include_directories(${name} PRIVATE ${start} ${PROJECT_SOURCE_DIR}/common/platform/win32)
  target_compile_definitions(${name} PRIVATE CLI_PROGRAM_NAME="${name}")
  # The system's DLLs alone: the C++ and MinGW runtimes, where anything of
  # them is used, are linked in.
  target_link_options(${name} PRIVATE -static)
  add_dependencies(${name} ${name}-program)
  project_warnings(${name})
endfunction()
