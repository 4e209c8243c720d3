# Cross-build for 64-bit Windows with mingw-w64 and clang; programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZVS_TRIPLET x86_64-w64-mingw32)
set(ZVS_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
