# Builds the examples of the package (PREFIX/examples) as Microsoft's toolchain builds
# them (MSVC_ARCH: i686 or x86_64): clang in MSVC mode and lld-link, through
# find_package, which must give them zvsutil.lib; then runs each under Wine. What the
# Windows SDK and the C runtime would give them comes from stand-ins: sdk/windows.h,
# import libraries of kernel32 and user32 made here, and crt_stub.c for the entry point;
# without a C++ runtime nothing could unwind, so C++ is compiled without exceptions.
include(${CMAKE_CURRENT_LIST_DIR}/../steps.cmake)
zvs_client_begin()
find_program(LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(sdk ${CMAKE_CURRENT_LIST_DIR}/sdk)
set(libs ${WORK}/sdk-lib)
file(MAKE_DIRECTORY ${libs})
if(MSVC_ARCH STREQUAL "i686")
  set(machine i386)
  set(link_options "-Xlinker /SAFESEH")
else()
  set(machine i386:x86-64)
  set(link_options "")
endif()
set(standard_libraries "")
foreach(dll kernel32 user32)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/${dll}.def exports)
  if(MSVC_ARCH STREQUAL "x86_64")
    string(REGEX REPLACE "@[0-9]+" "" exports "${exports}")
  endif()
  file(WRITE ${libs}/${dll}.def "${exports}")
  step(${LLVM_DLLTOOL} -m ${machine} -k -d ${libs}/${dll}.def -l ${libs}/${dll}.lib)
  string(APPEND standard_libraries " \"${libs}/${dll}.lib\"")
endforeach()
step(clang --target=${MSVC_ARCH}-pc-windows-msvc -O2 -Wall -Wextra -Werror -isystem ${sdk}
     -c ${CMAKE_CURRENT_LIST_DIR}/crt_stub.c -o ${libs}/crt_stub.obj)
string(APPEND standard_libraries " \"${libs}/crt_stub.obj\"")

zvs_client_build(${prefix}/examples zvsutil.lib
  -DZVS_MSVC_ARCH=${MSVC_ARCH} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
  "-DZVS_MSVC_LIBRARIES=${standard_libraries}"
  "-DCMAKE_C_FLAGS=-isystem ${sdk}" "-DCMAKE_CXX_FLAGS=-isystem ${sdk} -fno-exceptions"
  "-DCMAKE_EXE_LINKER_FLAGS=-Xlinker /NODEFAULTLIB -Xlinker /SUBSYSTEM:CONSOLE ${link_options}")
zvs_client_run(${WORK}/build/settings/settings.exe "settings example ok")
zvs_client_run(${WORK}/build/stream/stream.exe "stream example ok")
