# Cross-build for 64-bit Windows with the mingw-w64 gcc; programs run under Wine. The
# release is built with cmake/toolchain-x86_64.cmake (clang); this one builds clients of
# the package as most mingw users build them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZVS_TRIPLET x86_64-w64-mingw32)
set(ZVS_COMPILER gcc)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
