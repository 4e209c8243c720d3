# Configuration store: routing, profile reads and writes, the local profile and the
# key-permission repair. Built twice, as an NT-family and as a 9x-family program; every
# program that touches zvorn4.ini or the store's registry trees takes the lock
# "profile-store".
zvs_add_test(config_test
             SOURCES config_fixture.cpp config_route_test.cpp config_profile_test.cpp
                     config_security_test.cpp config_local_test.cpp config_links_test.cpp
             FAMILY_9X LOCKS profile-store TIMEOUT 300 DEPENDS zvsctl)
zvs_add_test(config_zvsctl_test SOURCES config_fixture.cpp config_zvsctl_test.cpp
             LOCKS profile-store DEPENDS zvsctl churn_peer)


# The base-path cases once more in a process whose ANSI code page is 932, the suite's own,
# where the second byte of a double-byte character may have the value of a backslash. Wine
# takes the code page from the Unix locale, which scripts/bootstrap generates; the program
# fails before its first case if it got another page.
foreach(exe config_test config_test_9x)
  add_test(NAME ${ZVS_ARCH}.${exe}_cp932 COMMAND ${exe} ${ZVS_TEST_ARGUMENTS}
           --gtest_filter=BasePath.*:KeySecurity.*BasePath*
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${ZVS_ARCH}.${exe}_cp932 PROPERTIES TIMEOUT 120 RESOURCE_LOCK profile-store
                       ENVIRONMENT "LC_ALL=ja_JP.UTF-8;ZVS_TEST_CODE_PAGE=932")
endforeach()
