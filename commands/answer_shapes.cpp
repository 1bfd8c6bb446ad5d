// Linked into every test program that runs commands through the dispatch: each
// answer a body gives is checked against the command's declared result, so a
// body that answers another shape fails the test that ran it.
#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "commands/shapes.h"

namespace korvane {
namespace {

class AnswerShapes : public ::testing::Environment {
 public:
  void SetUp() override {
    check_answers_with([](const CommandSpec& command, const ordered_json& answer) {
      // Tests' own declarations (planted bodies) state no result.
      if (command.result.kind == Shape::Kind::kUndeclared) return;
      if (auto mismatch = shape_mismatch(answer, command.result, named_shapes())) {
        ADD_FAILURE() << command.name << " answered outside its declared result: " << *mismatch;
      }
    });
  }
  void TearDown() override { check_answers_with({}); }
};

[[maybe_unused]] ::testing::Environment* const kAnswerShapes = ::testing::AddGlobalTestEnvironment(new AnswerShapes);

}  // namespace
}  // namespace korvane
