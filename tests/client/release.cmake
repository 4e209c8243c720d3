# Checks a release zip as a user meets it. Unzips ZIP (ARCH: win32 or win64) into an
# empty folder below WORK, checks its layout and that the shipped binaries carry no DWARF
# but a debug link whose file is in the -debug zip, then builds and runs, against that
# folder alone, the find_package client, the pkg-config client and the Microsoft-ABI
# client. EMULATOR runs programs under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
set(root ${CMAKE_CURRENT_LIST_DIR}/../..)
if(ARCH STREQUAL "win32")
  set(cpu i686)
else()
  set(cpu x86_64)
endif()
set(triplet ${cpu}-w64-mingw32)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unzipped ${WORK}/debug)
get_filename_component(zip ${ZIP} ABSOLUTE)
string(REGEX REPLACE "\\.zip$" "-debug.zip" debug_zip ${zip})
step(${CMAKE_COMMAND} -E chdir ${WORK}/unzipped ${CMAKE_COMMAND} -E tar xf ${zip})
step(${CMAKE_COMMAND} -E chdir ${WORK}/debug ${CMAKE_COMMAND} -E tar xf ${debug_zip})
file(GLOB top LIST_DIRECTORIES true ${WORK}/unzipped/*)
list(LENGTH top count)
if(NOT count EQUAL 1 OR NOT IS_DIRECTORY ${top})
  message(FATAL_ERROR "${zip} should hold one folder, not: ${top}")
endif()
set(release ${top})

# The release's version, from the zip's name, as the version resource holds it.
if(NOT zip MATCHES "zvsutil-([0-9]+)\\.([0-9]+)\\.([0-9]+)-win")
  message(FATAL_ERROR "${zip} is not named zvsutil-<version>-<arch>.zip")
endif()
set(expected_version "")
foreach(part ${CMAKE_MATCH_2} ${CMAKE_MATCH_1} 0 ${CMAKE_MATCH_3})
  math(EXPR low "${part} % 256")
  math(EXPR high "${part} / 256")
  foreach(byte ${low} ${high})
    math(EXPR byte "${byte}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" byte ${byte})
    string(LENGTH ${byte} length)
    if(length EQUAL 1)
      set(byte 0${byte})
    endif()
    string(APPEND expected_version ${byte})
  endforeach()
endforeach()
string(TOLOWER ${expected_version} expected_version)

set(binaries bin/zvsutil.dll bin/zvsctl.exe bin/Zvdbwin.exe)
foreach(file ${binaries} include/zvsutil.h README.md CHANGELOG.md
        docs/clients.md docs/administrators.md docs/behaviour.md docs/testing.md
        lib/zvsutil.lib lib/libzvsutil.dll.a lib/zvsutil.def lib/zvsutil-decorated.def
        lib/cmake/zvsutil/zvsutilConfig.cmake lib/cmake/zvsutil/zvsutilConfigVersion.cmake
        lib/pkgconfig/zvsutil.pc)
  if(NOT EXISTS ${release}/${file})
    message(FATAL_ERROR "${zip} lacks ${file}")
  endif()
endforeach()
file(GLOB debug_top LIST_DIRECTORIES true ${WORK}/debug/*)
foreach(binary ${binaries})
  step(${triplet}-objdump -h ${release}/${binary})
  if(step_output MATCHES "\\.debug_")
    message(FATAL_ERROR "${binary} in ${zip} carries DWARF sections:\n${step_output}")
  endif()
  if(NOT step_output MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} in ${zip} has no debug link")
  endif()
  # The fixed part of the version resource: its signature, the structure's version, the
  # file version (the release's, little-endian 16-bit parts: minor, major, 0, patch), and
  # six 32-bit words on the file OS, which must say 32-bit Windows (VOS__WINDOWS32, 4)
  # rather than NT only.
  file(READ ${release}/${binary} hex HEX)
  string(FIND "${hex}" "bd04effe" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${binary} carries no version resource")
  endif()
  math(EXPR version_at "${at} + 16")
  string(SUBSTRING "${hex}" ${version_at} 16 file_version)
  if(NOT file_version STREQUAL expected_version)
    message(FATAL_ERROR "${binary}: the version resource says ${file_version}, not ${expected_version}")
  endif()
  math(EXPR os_at "${at} + 64")
  string(SUBSTRING "${hex}" ${os_at} 8 file_os)
  if(NOT file_os STREQUAL "04000000")
    message(FATAL_ERROR "${binary}: the version resource's file OS is ${file_os}, not 4")
  endif()
  get_filename_component(name ${binary} NAME)
  step(${triplet}-objdump -h ${debug_top}/bin/${name}.debug)
  if(NOT step_output MATCHES "\\.debug_info")
    message(FATAL_ERROR "${debug_zip} holds no debug information for ${name}")
  endif()
endforeach()
message(STATUS "${zip}: layout complete, no DWARF in ${binaries}")

set(common -DPREFIX=${release} -DEMULATOR=${EMULATOR})
step(${CMAKE_COMMAND} ${common} -DWORK=${WORK}/client-package
     -DTOOLCHAIN=${root}/cmake/toolchain-${cpu}.cmake -P ${CMAKE_CURRENT_LIST_DIR}/run.cmake)
message(STATUS "find_package client: ok")
step(${CMAKE_COMMAND} ${common} -DWORK=${WORK}/client-pkgconfig -DC_COMPILER=${triplet}-gcc-posix
     -P ${CMAKE_CURRENT_LIST_DIR}/pkgconfig.cmake)
message(STATUS "pkg-config client: ok")
step(${CMAKE_COMMAND} ${common} -DWORK=${WORK}/client-msvc -DMSVC_ARCH=${cpu}
     -P ${root}/tests/client/msvc/run.cmake)
message(STATUS "Microsoft-ABI client: ok")
