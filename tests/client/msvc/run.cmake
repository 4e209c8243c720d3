# Configures the Microsoft-ABI client against the package (MSVC_ARCH: i686 or x86_64),
# builds it with clang in MSVC mode and lld-link, checks that the package gave it
# zvsutil.lib, and runs it under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/../steps.cmake)
zvs_client_begin()

# zvsutil.lib must import every export of the list, and on 32-bit every stdcall one by
# its decorated symbol: an export left undecorated there would fail to link in any client
# that calls it, not only in this one. The decorated list must be the list itself, name
# for name and ordinal for ordinal, with only the decorations added.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/export-list.cmake)
zvs_read_exports(${ZVS_EXPORT_DEF} listed listed_ordinals)
zvs_read_exports(${prefix}/lib/zvsutil-decorated.def decorated ordinals)
string(REGEX REPLACE "@[0-9]+" "" undecorated "${decorated}")
if(NOT undecorated STREQUAL listed OR NOT ordinals STREQUAL listed_ordinals)
  message(FATAL_ERROR "zvsutil-decorated.def does not hold the exports of ${ZVS_EXPORT_DEF}:\n"
          "${decorated}\n${ordinals}")
endif()
find_program(LLVM_NM NAMES llvm-nm llvm-nm-14 REQUIRED)
step(${LLVM_NM} ${prefix}/lib/zvsutil.lib)
set(symbols "${step_output}")
foreach(name IN LISTS decorated)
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

zvs_client_build(${CMAKE_CURRENT_LIST_DIR} zvsutil.lib
  -DZVS_MSVC_ARCH=${MSVC_ARCH} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
zvs_client_run(${WORK}/build/msvc_client.exe "msvc client ok [0-9]+\\.[0-9]+\\.[0-9]+")
