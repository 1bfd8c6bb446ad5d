# The Linux system services behind the platform interfaces (system bus, secret
# store, NetworkManager); linked by the desktop program and these tests only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KORVANE_LINUX_SERVICES REQUIRED IMPORTED_TARGET libsystemd libnm libsecret-1)

add_library(korvane_platform_linux STATIC
  linux/dbus_facts.cpp
  linux/libsecret_store.cpp
  linux/linux_network.cpp
  linux/systemd_helper_service.cpp
)
target_link_libraries(korvane_platform_linux PUBLIC korvane_platform PRIVATE PkgConfig::KORVANE_LINUX_SERVICES)

korvane_test(platform_linux_services_tests
  SOURCES linux/services_test.cpp
  LIBS korvane_platform_linux
)

# The secret store needs a session bus with a keyring, which the wrapper starts.
add_executable(platform_secret_store_tests linux/libsecret_store_test.cpp)
target_link_libraries(platform_secret_store_tests PRIVATE korvane_platform_linux GTest::gtest GTest::gtest_main)
add_test(NAME LibsecretStore.RoundTrip
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/linux/with_keyring.sh $<TARGET_FILE:platform_secret_store_tests>
                 --gtest_filter=LibsecretStore.RoundTrip)
set_tests_properties(LibsecretStore.RoundTrip PROPERTIES TIMEOUT 120)
# No bus address, no display to autolaunch one on, no runtime folder holding one.
add_test(NAME LibsecretStore.NoSessionBus
         COMMAND env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=/nonexistent
                 $<TARGET_FILE:platform_secret_store_tests> --gtest_filter=LibsecretStore.NoSessionBus)
set_tests_properties(LibsecretStore.NoSessionBus PROPERTIES TIMEOUT 120)
