# clang in MSVC mode with lld-link, for ZVS_MSVC_ARCH i686 or x86_64. There is no
# Microsoft C runtime here, so CMake's own test program is compiled but not linked, and
# the only standard libraries are those the caller makes: ZVS_MSVC_LIBRARIES (none for
# the client, which brings its own kernel32.lib; the examples' stand-ins otherwise).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZVS_MSVC_ARCH})
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${ZVS_MSVC_ARCH}-pc-windows-msvc)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${ZVS_MSVC_ARCH}-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZVS_MSVC_ARCH)
set(CMAKE_C_STANDARD_LIBRARIES "${ZVS_MSVC_LIBRARIES}" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "${ZVS_MSVC_LIBRARIES}" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
