# Installs the Windows build into PREFIX and checks that the folder ships as
# it stands: every file an application needs, no MinGW runtime DLL that is
# not there, and ptpctl.exe running from it (under EMULATOR) with the DLLs
# beside it found by itself.
#   BUILD, PREFIX, OBJDUMP, EMULATOR; EXPECTED: files under PREFIX;
#   HEADERS: the source folder of the public headers; VIRTUAL: ON when the
#   transport's virtual camera was built.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(missing)
file(GLOB_RECURSE headers RELATIVE ${HEADERS} ${HEADERS}/*.h)
foreach(h ${headers})
  list(APPEND EXPECTED include/ptpclass/${h})
endforeach()
foreach(f ${EXPECTED})
  if(NOT EXISTS ${PREFIX}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from the installed folder: ${missing}")
endif()

# Every module in the one folder: ptpclass.dll looks for its companions
# beside itself, and ptpctl.exe for ptpclass.dll.
file(GLOB_RECURSE modules RELATIVE ${PREFIX} ${PREFIX}/*.dll ${PREFIX}/*.exe ${PREFIX}/*.json)
foreach(m ${modules})
  if(NOT m MATCHES "^bin/[^/]+$")
    message(FATAL_ERROR "installed outside bin/, where nothing looks for it: ${m}")
  endif()
endforeach()

# Runtime DLLs of the compiler would have to be shipped beside; none may be needed.
file(GLOB binaries ${PREFIX}/bin/*.exe ${PREFIX}/bin/*.dll)
foreach(binary ${binaries})
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import ${imports})
    if(import MATCHES "(libgcc|libstdc\\+\\+|libwinpthread|libssp|libgomp)")
      message(FATAL_ERROR "${binary} needs a compiler runtime DLL: ${import}")
    endif()
  endforeach()
endforeach()

# Run from the folder itself, with nothing telling it where the library is.
unset(ENV{PTPCTL_LIBRARY_DIR})
execute_process(COMMAND ${EMULATOR} ${PREFIX}/bin/ptpctl.exe --version
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ptpctl.exe --version from the installed folder: ${rc}\n${out}${err}")
endif()
if(VIRTUAL)
  set(storage ${PREFIX}/virtual-storage)
  file(MAKE_DIRECTORY ${storage})
  execute_process(COMMAND ${EMULATOR} ${PREFIX}/bin/ptpctl.exe --virtual --virtual-storage Z:${storage} --json summary
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "\"model\"")
    message(FATAL_ERROR "ptpctl.exe --virtual summary from the installed folder: ${rc}\n${out}${err}")
  endif()
endif()
