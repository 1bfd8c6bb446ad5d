// Declared shapes: the check of a value against its shape, every declaration
// stating a result whose names are defined, and the dispatch's answer check
// catching a body that answers another shape.
#include "app/shape.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <gtest/gtest-spi.h>

#include "commands/dispatch.h"
#include "commands/registry.h"
#include "commands/shapes.h"
#include "platform/fake/fake_platform.h"

namespace korvane {
namespace {

using namespace shape;

TEST(Shape, ChecksValuesAndNamesWhereTheyDepart) {
  NamedShapes book;
  book["Pair"] = object({field("a", text()), opt("b", nullable(number()))});
  const Shape pair = named("Pair");
  struct Case {
    const char* what;
    json value;
    Shape shape;
    std::optional<std::string> mismatch;  // none: conforms
  };
  const Case cases[] = {
      {"string", "x", text(), std::nullopt},
      {"number for string", 3, text(), "$: expected string, got number 3"},
      {"null of nullable", nullptr, nullable(text()), std::nullopt},
      {"missing for nullable", json::object(), object({field("a", nullable(text()))}), "$: member a is missing"},
      {"optional absent", json{{"a", "x"}}, pair, std::nullopt},
      {"optional null allowed by its shape", json{{"a", "x"}, {"b", nullptr}}, pair, std::nullopt},
      {"optional null not allowed", json{{"a", nullptr}}, object({opt("a", number())}),
       "$.a: expected number, got null"},
      {"optional of wrong type", json{{"a", "x"}, {"b", "2"}}, pair, "$.b: expected number, got string \"2\""},
      {"extra member of a closed object", json{{"a", "x"}, {"c", 1}}, pair, "$: member c is not declared"},
      {"extra member of an open object", json{{"a", "x"}, {"c", 1}}, open_object({field("a", text())}), std::nullopt},
      {"element path", json::array({1, "2"}), array(number()), "$[1]: expected number, got string \"2\""},
      {"nested path", json{{"p", {{"a", false}}}}, object({field("p", pair)}),
       "$.p.a: expected string, got boolean false"},
      {"literal", "killed", literals({"terminated", "killed"}), std::nullopt},
      {"other literal", "gone", literals({"terminated", "killed"}), "$: expected \"terminated\", got string \"gone\""},
      {"tuple length", json::array({"a"}), tuple({text(), text()}), "$: expected array of 2, got array [\"a\"]"},
      {"map value", json{{"k", 1}}, map(text()), "$.k: expected string, got number 1"},
      {"unknown name", 1, named("Nowhere"), "$: no shape is named Nowhere"},
      {"any", json{{"x", {1, nullptr}}}, any(), std::nullopt},
      {"undeclared", nullptr, Shape{}, "$: no shape is declared"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_mismatch(c.value, c.shape, book), c.mismatch) << c.what;
  }
  // Member order does not matter, and ordered values are checked alike.
  EXPECT_EQ(shape_mismatch(ordered_json{{"b", 1}, {"a", "x"}}, pair, book), std::nullopt);
}

TEST(Shape, EveryDeclarationStatesAResultWithDefinedNames) {
  const NamedShapes& defined = named_shapes();
  std::vector<std::string> used;
  for (const CommandSpec& c : command_table()) {
    EXPECT_NE(c.result.kind, Shape::Kind::kUndeclared) << c.name << " states no result";
    collect_names(c.result, used);
    for (const ArgSpec& a : c.args) collect_names(arg_shape(a.type), used);
  }
  for (const auto& [name, shape] : defined) collect_names(shape, used);
  for (const std::string& name : used) EXPECT_TRUE(defined.contains(name)) << name << " is not defined";
  // Every definition is used: a record no command sends is not in the contract.
  const std::set<std::string> reached(used.begin(), used.end());
  for (const auto& [name, shape] : defined) EXPECT_TRUE(reached.contains(name)) << name << " is never used";
}

// Bodies that answer outside their declarations, as values and as written text.
CommandRegistry& planted() {
  static CommandRegistry registry({
      CommandSpec{.name = "git_root",
                  .result = nullable(text()),
                  .body = [](CommandCall&) -> CommandResult {
                    return ordered_json{{"root", "/r"}};
                  }},
      CommandSpec{.name = "transcript_open",
                  .result = object({field("found", boolean())}),
                  .raw_body = [](CommandCall&) -> RawResult {
                    RawJson text;
                    text.add(R"({"found":"yes"})");
                    return text;
                  }},
  });
  return registry;
}

App& planted_app() {
  static platform::FakePlatform fake;
  static App app{.platform = fake.platform()};
  return app;
}

void call_planted(const char* command) {
  Invocation inv{command, json::object(), false, "main", [](CommandResult) {}};
  dispatch_command(planted_app(), std::move(inv), planted());
}

TEST(Shape, TheDispatchCheckCatchesABodyAnsweringAnotherShape) {
  EXPECT_NONFATAL_FAILURE(call_planted("git_root"), "git_root answered outside its declared result: $: expected");
  EXPECT_NONFATAL_FAILURE(call_planted("transcript_open"),
                          "transcript_open answered outside its declared result: $.found: expected boolean");
}

}  // namespace
}  // namespace korvane
