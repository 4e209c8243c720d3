# Run by cpack after the install into its staging folder, before the zip is made: moves
# the PDB of every shipped DLL and program out of the package and zips the PDBs as
# <package>-debug.zip beside it. The binaries themselves stay as the build linked them:
# they carry no debug information, only the CodeView record that names their PDB by file
# name, GUID and age. The debug zip holds the same top folder as the package, so that
# unzipping both in one place puts each PDB beside its binary, where debuggers look.
set(debug_stage ${CPACK_PACKAGE_DIRECTORY}/debug-stage)
set(debug_root ${debug_stage}/${CPACK_PACKAGE_FILE_NAME})
file(REMOVE_RECURSE ${debug_stage})
file(MAKE_DIRECTORY ${debug_root}/bin)
file(GLOB binaries ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*.dll ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*.exe)
if(NOT binaries)
  message(FATAL_ERROR "split-symbols: no binaries below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin")
endif()
foreach(binary IN LISTS binaries)
  get_filename_component(dir ${binary} DIRECTORY)
  get_filename_component(stem ${binary} NAME_WE)
  if(NOT EXISTS ${dir}/${stem}.pdb)
    message(FATAL_ERROR "split-symbols: ${binary} has no PDB beside it")
  endif()
  file(RENAME ${dir}/${stem}.pdb ${debug_root}/bin/${stem}.pdb)
endforeach()
file(GLOB strays ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*.pdb)
if(strays)
  message(FATAL_ERROR "split-symbols: PDBs without a binary: ${strays}")
endif()
set(zip ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${CPACK_PACKAGE_FILE_NAME}
                WORKING_DIRECTORY ${debug_stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "split-symbols: cannot write ${zip}")
endif()
file(REMOVE_RECURSE ${debug_stage})
