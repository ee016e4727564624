# Warnings for our own code only: call project_warnings(target) on every
# target built from this repository. They become errors with the option
# WARNINGS_AS_ERRORS.
function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ENABLE_SANITIZERS AND ENABLE_FUZZ)
  message(FATAL_ERROR "ENABLE_SANITIZERS and ENABLE_FUZZ are separate builds; enable one")
endif()

if(ENABLE_SANITIZERS)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ENABLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ENABLE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(BUILD_QT)
  set(CMAKE_AUTOMOC ON)
endif()

# Qt's DLLs for Windows use the shared MinGW runtime, so everything linked with
# them uses it too: two C++ runtimes in one process do not mix. The Qt-free
# build makes self-contained programs with the runtime linked in.
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT BUILD_QT)
  add_link_options(-static)
endif()
