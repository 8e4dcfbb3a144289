# SPDX-License-Identifier: MIT
# The plug-in's two import libraries, made from the one list of its exports (time.def): for
# each export ("_timer@16 = time_timer@16") the header's name (time_timer, stdcall) imports
# the export's name. libtime.dll.a for mingw-w64 (dlltool, its "==" giving the import name),
# and time.lib for the Microsoft linker: short import objects of the exports' own names, the
# form its own /def: makes (llvm-dlltool; the name type drops only the symbol's prefix), and
# beside each an object in which the header's name is a weak alias of the export's (clang),
# marked safe for its /SAFESEH default, in an archive of the Microsoft format (llvm-lib). GNU
# dlltool's import objects carry no safe-exception mark, and that linker refuses them. Both
# come out the same from every build: no times, no paths.
#   cmake -DDEF=time.def -DOUT_DIR=dir -DDLLTOOL=... -DLLVM_DLLTOOL=... -DLLVM_LIB=...
#         -DCLANG=... -DMACHINE=x86|x64 -P import_libraries.cmake
cmake_minimum_required(VERSION 3.25)

# Runs one tool in OUT_DIR; stops the build when it fails.
function(run tool)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUT_DIR} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${tool} could not make time.dll's import libraries")
  endif()
endfunction()

file(STRINGS ${DEF} lines)
set(gnu_imports "LIBRARY time.dll\nEXPORTS\n")
set(ms_imports "${gnu_imports}")
if(MACHINE STREQUAL "x64")
  set(dlltool_machine i386:x86-64)
  set(target x86_64-pc-windows-msvc)
  set(prefix "")
else()
  set(dlltool_machine i386)
  set(target i686-pc-windows-msvc)
  set(prefix "_")  # a C symbol's prefix in 32-bit code
endif()
set(aliases ${OUT_DIR}/time-aliases)
file(REMOVE_RECURSE ${aliases})
file(MAKE_DIRECTORY ${aliases})
set(alias_objects)
foreach(line ${lines})
  if(line MATCHES "^[ \t]*([^ \t;=]+)[ \t]*=[ \t]*([^ \t;]+)")
    set(symbol ${CMAKE_MATCH_2})
    set(export ${CMAKE_MATCH_1})
    # 64-bit symbols carry no stdcall decoration.
    if(MACHINE STREQUAL "x64")
      string(REGEX REPLACE "@[0-9]+$" "" symbol "${symbol}")
    endif()
    string(APPEND gnu_imports "    ${symbol} == ${export}\n")
    string(APPEND ms_imports "    ${export}\n")
    string(REGEX REPLACE "@.*" "" object "${symbol}")
    # A weak external that searches for its alias (what the assembler makes of .weak with =),
    # for the import's symbol and for its address slot; @feat.00's bit 0 marks the object safe
    # for /SAFESEH: it holds no code, so no handler to register.
    file(WRITE ${aliases}/${object}.s "\
\t.def @feat.00\n\t.scl 3\n\t.type 0\n\t.endef\n\t.globl @feat.00\n@feat.00 = 1\n\
\t.weak \"__imp_${prefix}${symbol}\"\n\"__imp_${prefix}${symbol}\" = \"__imp_${prefix}${export}\"\n\
\t.weak \"${prefix}${symbol}\"\n\"${prefix}${symbol}\" = \"${prefix}${export}\"\n")
    list(APPEND alias_objects time-aliases/${object}.obj)
    run(clang ${CLANG} --target=${target} -mno-incremental-linker-compatible -c
        time-aliases/${object}.s -o time-aliases/${object}.obj)
  endif()
endforeach()
file(WRITE ${OUT_DIR}/time-imports.def "${gnu_imports}")
file(WRITE ${OUT_DIR}/time-imports-ms.def "${ms_imports}")
run(dlltool ${DLLTOOL} -d time-imports.def -l libtime.dll.a)
run(llvm-dlltool ${LLVM_DLLTOOL} -m ${dlltool_machine} -d time-imports-ms.def -l time-short.lib)
run(llvm-lib ${LLVM_LIB} /machine:${MACHINE} /out:time.lib time-short.lib ${alias_objects})
file(REMOVE ${OUT_DIR}/time-short.lib)
