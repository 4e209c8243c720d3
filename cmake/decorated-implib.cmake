# Writes the decorated module-definition file and the import libraries made from it.
# Run after the DLL is linked, with
#   NM, DLL, DEF      the toolchain's nm, the linked DLL and the plain export list;
#   OUT_DIR           where zvsutil-decorated.def and zvsutil.lib go;
#   LLVM_DLLTOOL, MACHINE   llvm-dlltool and its machine (i386 or i386:x86-64);
#   DLLTOOL, IMPLIB   optional: the GNU dlltool and the mingw import library to rewrite.
#
# 32-bit clients call the stdcall-decorated symbols (_Name@N), but the DLL exports the
# plain names. The decorated file pairs each export with its decoration, taken from the
# DLL's own symbol table; both dlltools then make import libraries whose decorated
# symbols import the plain name ("-k"). On 64-bit there is no decoration, and the file
# holds the plain names.
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${DLL}")
endif()
file(STRINGS ${DEF} lines)
set(out "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
    set(name ${CMAKE_MATCH_1})
    set(ord ${CMAKE_MATCH_2})
    if(symbols MATCHES " T _${name}(@[0-9]+)\n")
      string(APPEND out "    ${name}${CMAKE_MATCH_1} @${ord}\n")
    else()
      string(APPEND out "    ${name} @${ord}\n")
    endif()
  elseif(line MATCHES "^(LIBRARY|EXPORTS)")
    string(APPEND out "${line}\n")
  endif()
endforeach()
set(decorated ${OUT_DIR}/zvsutil-decorated.def)
file(WRITE ${decorated} "${out}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${ARGN}")
  endif()
endfunction()
# The import library in the format Microsoft's linker reads natively (short import
# members), which also carries no code, so /SAFESEH links accept it.
run("llvm-dlltool" ${LLVM_DLLTOOL} -m ${MACHINE} -k -d ${decorated} -D zvsutil.dll
    -l ${OUT_DIR}/zvsutil.lib)
if(DLLTOOL)
  run("dlltool" ${DLLTOOL} -k -d ${decorated} -D zvsutil.dll -l ${IMPLIB})
endif()
