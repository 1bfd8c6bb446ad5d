# The bodies of the small commands (snapshot, page state, retention, restarts,
# shared-folder writes, artifacts, opening things, folder queries, plugin
# freshness, hand-offs). Included by commands/CMakeLists.txt after korvane_commands.
find_package(CURL REQUIRED)

target_sources(korvane_commands PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/artifact_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bodies_small.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handoff_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_state_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queue_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restart_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retention_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace_commands.cpp
)
target_link_libraries(korvane_commands
  PUBLIC korvane_supervision korvane_underway korvane_workspaces korvane_agents korvane_transcripts korvane_shell
    korvane_platform
  PRIVATE CURL::libcurl)

korvane_test(small_commands_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/artifact_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bodies_small_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plugin_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/retention_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/snapshot_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workspace_commands_test.cpp
  LIBS korvane_commands korvane_platform_fake
)
