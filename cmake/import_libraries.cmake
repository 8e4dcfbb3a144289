# SPDX-License-Identifier: MIT
# The plug-in's two import libraries, made from the one list of its exports (time.def): for
# each export ("_timer@16 = time_timer@16") the header's name (time_timer, stdcall) imports
# the export's name. libtime.dll.a for mingw-w64 (dlltool, its "==" giving the import name),
# and time.lib for the Microsoft linker: the same import objects in an archive of the
# Microsoft format (llvm-lib). Both come out the same from every build: no times, no paths.
#   cmake -DDEF=time.def -DOUT_DIR=dir -DDLLTOOL=... -DAR=... -DLLVM_LIB=... -DMACHINE=x86|x64
#         -P import_libraries.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${DEF} lines)
set(imports "LIBRARY time.dll\nEXPORTS\n")
foreach(line ${lines})
  if(line MATCHES "^[ \t]*([^ \t;=]+)[ \t]*=[ \t]*([^ \t;]+)")
    set(symbol ${CMAKE_MATCH_2})
    set(export ${CMAKE_MATCH_1})
    # 64-bit symbols carry no stdcall decoration.
    if(MACHINE STREQUAL "x64")
      string(REGEX REPLACE "@[0-9]+$" "" symbol "${symbol}")
    endif()
    string(APPEND imports "    ${symbol} == ${export}\n")
  endif()
endforeach()
file(WRITE ${OUT_DIR}/time-imports.def "${imports}")
execute_process(COMMAND ${DLLTOOL} -d time-imports.def -l libtime.dll.a
                WORKING_DIRECTORY ${OUT_DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dlltool could not make libtime.dll.a")
endif()
set(objects ${OUT_DIR}/time-import-objects)
file(REMOVE_RECURSE ${objects})
file(MAKE_DIRECTORY ${objects})
execute_process(COMMAND ${AR} t ../libtime.dll.a WORKING_DIRECTORY ${objects}
                OUTPUT_VARIABLE members RESULT_VARIABLE failed)
execute_process(COMMAND ${AR} x ../libtime.dll.a WORKING_DIRECTORY ${objects})
string(REGEX REPLACE "\n$" "" members "${members}")
string(REPLACE "\n" ";" members "${members}")
execute_process(COMMAND ${LLVM_LIB} /machine:${MACHINE} /out:../time.lib ${members}
                WORKING_DIRECTORY ${objects} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "llvm-lib could not make time.lib")
endif()
