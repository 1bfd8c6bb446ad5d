#pragma once
// The application context built at start-up: the embedded configuration, the
// window permission tables and the page-asset table.
#include <expected>
#include <string>

namespace korvane {

// Filled in by the window hosts; start-up only carries it from the configuration
// thread to the application build.
struct Context {};

// Builds the context. It runs on a thread with a large stack (the generated tables
// are deep); a failure is a sentence naming what went wrong.
std::expected<Context, std::string> build_context();

}  // namespace korvane
