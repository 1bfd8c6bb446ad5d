# The application shell that runs with a window host: menus, run events, the
# setup hook, screenshot mode, OS helpers and the two small shell commands.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KORVANE_SODIUM REQUIRED IMPORTED_TARGET libsodium)

add_library(korvane_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staged_swap.cpp
)
target_include_directories(korvane_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvane_shell PUBLIC korvane_app korvane_platform korvane_config korvane_base
  PRIVATE PkgConfig::KORVANE_SODIUM)

korvane_test(shell_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_menu_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dev_env_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_events_test.cpp ${CMAKE_CURRENT_LIST_DIR}/screenshot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setup_hook_test.cpp
  LIBS korvane_shell korvane_platform_fake PkgConfig::KORVANE_SODIUM)
