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
