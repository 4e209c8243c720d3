# Starting and stopping the device service, against peers of the test suite's own: a
# device-service program with its window (9x family) and a real service of the
# prefix's service control manager (NT family). The service name, the system folder's
# ZVS.EXE and the window class are shared by every test of the area, hence the lock.
add_executable(device_peer WIN32 peers/device_peer.c)
add_executable(service_peer peers/service_peer.c)
zvs_add_test(service_test SOURCES service_fixture.cpp service_exports_test.cpp service_start_9x_test.cpp
             service_start_nt_test.cpp service_stop_test.cpp FAMILY_9X LOCKS device-service TIMEOUT 120
             DEPENDS device_peer service_peer zvsctl)
