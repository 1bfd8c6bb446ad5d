# The small commands through the dispatch: snapshot, page state, retention,
# restarts, shared-folder writes, artifacts, opening things, folder queries,
# plugin freshness. Included by commands/CMakeLists.txt after korvane_commands.
korvane_test(small_commands_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/answer_shapes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/answer_sweep_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/artifact_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bodies_small_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plugin_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/retention_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/snapshot_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workspace_commands_test.cpp
  LIBS korvane_commands korvane_platform_fake
)
