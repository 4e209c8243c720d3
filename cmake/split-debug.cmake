# Run by cpack after the install into its staging folder, before the zip is made: moves
# the debug information of every shipped DLL and program into a file of its own
# (NAME.debug), leaves a debug link to it in the stripped binary, and zips the debug files
# as <package>-debug.zip beside the package. That zip holds the same top folder as the
# package, so that unzipping both in one place puts each debug file beside its binary,
# where debuggers look for it.
set(debug_stage ${CPACK_PACKAGE_DIRECTORY}/debug-stage)
set(debug_root ${debug_stage}/${CPACK_PACKAGE_FILE_NAME})
file(REMOVE_RECURSE ${debug_stage})
file(MAKE_DIRECTORY ${debug_root}/bin)
file(GLOB_RECURSE binaries ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.dll ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe)
if(NOT binaries)
  message(FATAL_ERROR "split-debug: no binaries below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "split-debug: failed: ${ARGN}")
  endif()
endfunction()
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  set(debug ${debug_root}/bin/${name}.debug)
  run(${CPACK_ZVS_OBJCOPY} --only-keep-debug ${binary} ${debug})
  # The link names the debug file alone; a debugger looks for it beside the binary.
  run(${CPACK_ZVS_OBJCOPY} --strip-all --add-gnu-debuglink=${debug} ${binary})
endforeach()
set(zip ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${CPACK_PACKAGE_FILE_NAME}
                WORKING_DIRECTORY ${debug_stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "split-debug: cannot write ${zip}")
endif()
file(REMOVE_RECURSE ${debug_stage})
