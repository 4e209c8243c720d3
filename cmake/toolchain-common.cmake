# Shared part of the two mingw-w64 toolchain files. The -posix compilers are used so
# that the C++ test programs get std::thread; everything links statically, so no
# libgcc, libstdc++ or libwinpthread DLL is needed at run time.
set(CMAKE_C_COMPILER ${ZVS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZVS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZVS_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${ZVS_TRIPLET}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${ZVS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Test programs run under Wine in the build tree's private prefix, through the wrapper
# that tells a death of Wine itself from the program's own result.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test)
