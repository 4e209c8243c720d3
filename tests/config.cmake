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

