# Configures the Microsoft-ABI client against the package (MSVC_ARCH: i686 or x86_64),
# builds it with clang in MSVC mode and lld-link, checks that the package gave it
# zvsutil.lib, and runs it under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/../client/steps.cmake)
zvs_client_begin()

# zvsutil.lib must import all 61 exports, and on 32-bit every stdcall one by its
# decorated symbol: an export left undecorated there would fail to link in any client
# that calls it, not only in this one.
find_program(LLVM_NM NAMES llvm-nm llvm-nm-14 REQUIRED)
step(${LLVM_NM} ${prefix}/lib/zvsutil.lib)
set(symbols "${step_output}")
file(STRINGS ${prefix}/lib/zvsutil-decorated.def exports REGEX "^[ \t]+ZvsUtil")
list(LENGTH exports count)
if(NOT count EQUAL 61)
  message(FATAL_ERROR "zvsutil-decorated.def lists ${count} exports, not 61")
endif()
foreach(line IN LISTS exports)
  string(REGEX MATCH "ZvsUtil[A-Za-z0-9]*(@[0-9]+)?" name "${line}")
  if(MSVC_ARCH STREQUAL "i686")
    if(NOT name MATCHES "@" AND NOT name STREQUAL "ZvsUtilDebugTrace")
      message(FATAL_ERROR "${name} has no stdcall decoration in zvsutil-decorated.def")
    endif()
    set(import "__imp__${name}")
  else()
    set(import "__imp_${name}")
  endif()
  string(FIND "${symbols}" " ${import}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "zvsutil.lib does not import ${import}")
  endif()
endforeach()

step(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build -G Ninja
     -DZVS_MSVC_ARCH=${MSVC_ARCH} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
     -DCMAKE_PREFIX_PATH=${prefix})
step(${CMAKE_COMMAND} --build ${WORK}/build --verbose)
string(FIND "${step_output}" "${prefix}/lib/zvsutil.lib" at)
if(at EQUAL -1 OR step_output MATCHES "libzvsutil\\.dll\\.a")
  message(FATAL_ERROR "the client was not linked with ${prefix}/lib/zvsutil.lib alone:\n${step_output}")
endif()
zvs_client_run(${WORK}/build/msvc_client.exe "msvc client ok [0-9]+\\.[0-9]+\\.[0-9]+")
