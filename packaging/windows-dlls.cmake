# Part of the Windows install (windows-packages.cmake): copies beside the programs
# every DLL from zip_dll_dir that the files zip_loaders (relative to the
# install prefix) load, directly or through another such DLL. The import
# tables name the DLLs as they are spelt in Qt's folder.
set(queue)
foreach(file IN LISTS zip_loaders)
  list(APPEND queue "${CMAKE_INSTALL_PREFIX}/${file}")
endforeach()
set(copied)
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND "${zip_objdump}" -p "${file}"
    OUTPUT_VARIABLE imports RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the imports of ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${imports}")
  foreach(entry IN LISTS names)
    string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
    list(FIND copied "${name}" seen)
    if(seen GREATER -1 OR NOT EXISTS "${zip_dll_dir}/${name}")
      continue()
    endif()
    list(APPEND copied "${name}")
    list(APPEND queue "${zip_dll_dir}/${name}")
    file(INSTALL "${zip_dll_dir}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}")
  endforeach()
endwhile()
