# Writes the decorated module-definition file and the import libraries made from it.
# Run after the DLL is linked, with
#   LLVM_PDBUTIL, PDB, DEF   llvm-pdbutil, the DLL's PDB and the plain export list;
#   DLL               the linked DLL;
#   OUT_DIR           where zvsutil-decorated.def and zvsutil.lib go;
#   LLVM_DLLTOOL, MACHINE   llvm-dlltool and its machine (i386 or i386:x86-64);
#   DLLTOOL, IMPLIB   optional: the GNU dlltool and the mingw import library to rewrite.
#
# 32-bit clients call the stdcall-decorated symbols (_Name@N), but the DLL exports the
# plain names. The decorated file pairs each export with its decoration, taken from the
# public symbols of the DLL's own PDB, which name every function the linker placed in
# it as the compiler named it; both dlltools then make import libraries whose decorated
# symbols import the plain name ("-k"). On 64-bit there is no decoration, and the file
# holds the plain names.
execute_process(COMMAND ${LLVM_PDBUTIL} dump -publics ${PDB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "llvm-pdbutil cannot read the public symbols of ${PDB}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/export-list.cmake)
zvs_read_exports(${DEF} names ordinals)
get_filename_component(library ${DLL} NAME)
set(out "LIBRARY ${library}\nEXPORTS\n")
foreach(name ord IN ZIP_LISTS names ordinals)
  if(symbols MATCHES "`_${name}(@[0-9]+)`")
    string(APPEND out "    ${name}${CMAKE_MATCH_1} @${ord}\n")
  else()
    string(APPEND out "    ${name} @${ord}\n")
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
