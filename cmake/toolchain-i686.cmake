# Cross-build for 32-bit Windows with mingw-w64 and clang; programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZVS_TRIPLET i686-w64-mingw32)
set(ZVS_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
