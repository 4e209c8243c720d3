# The install layout, the CMake and pkg-config packages, and the release zip:
#   bin/      zvsutil.dll, zvsctl.exe, Zvdbwin.exe
#   lib/      zvsutil.lib (Microsoft's toolchain), libzvsutil.dll.a (mingw), the plain and
#             the decorated export lists, cmake/zvsutil/, pkgconfig/zvsutil.pc
#   include/  zvsutil.h
#   README.md, CHANGELOG.md, and docs/, which the README's links lead to
install(TARGETS zvsutil zvsctl Zvdbwin
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib)
install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zvsutil.lib
              ${PROJECT_SOURCE_DIR}/src/frame/zvsutil.def
              ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zvsutil-decorated.def
        DESTINATION lib)
install(FILES include/zvsutil.h DESTINATION include)
install(FILES README.md CHANGELOG.md DESTINATION .)
install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")

include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/zvsutilConfig.cmake.in
  ${CMAKE_BINARY_DIR}/zvsutilConfig.cmake INSTALL_DESTINATION lib/cmake/zvsutil)
# The version file also refuses a package of the other architecture.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zvsutilConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zvsutilConfig.cmake ${CMAKE_BINARY_DIR}/zvsutilConfigVersion.cmake
        DESTINATION lib/cmake/zvsutil)
configure_file(cmake/zvsutil.pc.in ${CMAKE_BINARY_DIR}/zvsutil.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zvsutil.pc DESTINATION lib/pkgconfig)

# cpack makes zvsutil-<version>-<arch>.zip from the install above, with the programs
# stripped; their debug information goes into zvsutil-<version>-<arch>-debug.zip.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zvsutil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME zvsutil-${PROJECT_VERSION}-${ZVS_ARCH})
set(CPACK_ZVS_OBJCOPY ${ZVS_TRIPLET}-objcopy)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/split-debug.cmake)
include(CPack)
