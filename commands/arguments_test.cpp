// Reading single arguments: each declared type against the JSON it accepts and
// the reader's sentences for what it refuses.
#include "commands/arguments.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

std::expected<ArgValue, std::string> read(std::string_view payload_text, ArgType type, std::string_view key = "k") {
  Invocation inv;
  inv.command = "cmd";
  inv.payload = parse_strict(payload_text).value();
  return read_arg(ArgItem{"cmd", key, inv}, type);
}

struct Refused {
  const char* payload;
  ArgType type;
  const char* reason;  // after "invalid args `k` for command `cmd`: "
};

TEST(ReadArg, RefusesWithTheReadersSentence) {
  const Refused cases[] = {
      // text
      {R"({})", ArgType::kText, "command cmd missing required key k"},
      {R"({"K":"a"})", ArgType::kText, "command cmd missing required key k"},  // keys are case-sensitive
      {R"({"k":null})", ArgType::kText, "invalid type: null, expected a string"},
      {R"({"k":5})", ArgType::kText, "invalid type: integer `5`, expected a string"},
      {R"({"k":["a"]})", ArgType::kOptText, "invalid type: sequence, expected a string"},
      // text list
      {R"({})", ArgType::kTextList, "command cmd missing required key k"},
      {R"({"k":"a"})", ArgType::kTextList, "invalid type: string \"a\", expected a sequence"},
      {R"({"k":null})", ArgType::kTextList, "invalid type: null, expected a sequence"},
      {R"({"k":["a",1]})", ArgType::kTextList, "invalid type: integer `1`, expected a string"},
      // integers
      {R"({"k":65536})", ArgType::kU16, "invalid value: integer `65536`, expected u16"},
      {R"({"k":-1})", ArgType::kU16, "invalid value: integer `-1`, expected u16"},
      {R"({"k":1.5})", ArgType::kU16, "invalid type: floating point `1.5`, expected u16"},
      {R"({"k":5.0})", ArgType::kU16, "invalid type: floating point `5.0`, expected u16"},
      {R"({"k":"5"})", ArgType::kU16, "invalid type: string \"5\", expected u16"},
      {R"({"k":true})", ArgType::kU16, "invalid type: boolean `true`, expected u16"},
      {R"({"k":null})", ArgType::kU16, "invalid type: null, expected u16"},
      {R"({"k":4294967296})", ArgType::kU32, "invalid value: integer `4294967296`, expected u32"},
      {R"({"k":-1})", ArgType::kU64, "invalid value: integer `-1`, expected u64"},
      {R"({})", ArgType::kU64, "command cmd missing required key k"},
      {R"({"k":-1})", ArgType::kUsize, "invalid value: integer `-1`, expected usize"},
      {R"({"k":{}})", ArgType::kUsize, "invalid type: map, expected usize"},
      {R"({"k":-1})", ArgType::kOptU64, "invalid value: integer `-1`, expected u64"},
      {R"({"k":"x"})", ArgType::kOptF64, "invalid type: string \"x\", expected f64"},
      // any JSON value: only a missing member is refused
      {R"({})", ArgType::kJson, "command cmd missing required key k"},
      // menu items
      {R"({"k":"x"})", ArgType::kMenuSpecList, "invalid type: string \"x\", expected a sequence"},
      {R"({"k":[5]})", ArgType::kMenuSpecList, "invalid type: integer `5`, expected struct MenuSpec"},
      {R"({"k":[{"enabled":"yes"}]})", ArgType::kMenuSpecList, "invalid type: string \"yes\", expected a boolean"},
      {R"({"k":[{"separator":true},{"id":1}]})", ArgType::kMenuSpecList,
       "invalid type: integer `1`, expected a string"},
      {R"({})", ArgType::kMenuSpecList, "command cmd missing required key k"},
      // start point
      {R"({"k":{"kind":"tag","value":"x"}})", ArgType::kOptStartFrom,
       "unknown variant `tag`, expected one of `branch`, `pr`, `issue`"},
      {R"({"k":{"kind":"branch"}})", ArgType::kOptStartFrom, "missing field `value`"},
      {R"({"k":{"value":"x"}})", ArgType::kOptStartFrom, "missing field `kind`"},
      {R"({"k":{}})", ArgType::kOptStartFrom, "missing field `kind`"},
      {R"({"k":{"kind":"issue","value":7}})", ArgType::kOptStartFrom, "invalid type: integer `7`, expected a string"},
      {R"({"k":{"kind":"issue","value":null}})", ArgType::kOptStartFrom, "invalid type: null, expected a string"},
      {R"({"k":{"kind":5,"value":"x"}})", ArgType::kOptStartFrom,
       "invalid type: integer `5`, expected variant identifier"},
      {R"({"k":"pr"})", ArgType::kOptStartFrom, "invalid type: string \"pr\", expected struct StartFrom"},
      // terminal environment
      {R"({"k":[["A"]]})", ArgType::kOptNamePairs, "invalid length 1, expected a tuple of size 2"},
      {R"({"k":[[]]})", ArgType::kOptNamePairs, "invalid length 0, expected a tuple of size 2"},
      {R"({"k":[["A","1","x"]]})", ArgType::kOptNamePairs, "invalid length 3, expected fewer elements in array"},
      {R"({"k":[["A",1]]})", ArgType::kOptNamePairs, "invalid type: integer `1`, expected a string"},
      {R"({"k":["A=1"]})", ArgType::kOptNamePairs, "invalid type: string \"A=1\", expected a tuple of size 2"},
      {R"({"k":{"A":"1"}})", ArgType::kOptNamePairs, "invalid type: map, expected a sequence"},
      // records whose members their own duty checks
      {R"({"k":"x"})", ArgType::kSettingsPatch, "invalid type: string \"x\", expected struct SettingsPatch"},
      {R"({"k":null})", ArgType::kSettingsPatch, "invalid type: null, expected struct SettingsPatch"},
      {R"({"k":[1]})", ArgType::kEvent, "invalid type: sequence, expected internally tagged enum Event"},
      {R"({})", ArgType::kEvent, "command cmd missing required key k"},
  };
  for (const Refused& c : cases) {
    auto got = read(c.payload, c.type);
    ASSERT_FALSE(got.has_value()) << c.payload;
    EXPECT_EQ(got.error(), std::string("invalid args `k` for command `cmd`: ") + c.reason) << c.payload;
  }
}

struct Accepted {
  const char* payload;
  ArgType type;
  ArgValue value;
};

TEST(ReadArg, AcceptsWhatTheTypeAllows) {
  const Accepted cases[] = {
      {R"({"k":"a","extra":true})", ArgType::kText, std::string("a")},
      {R"({"k":""})", ArgType::kText, std::string("")},
      {R"({})", ArgType::kOptText, std::monostate{}},
      {R"({"k":null})", ArgType::kOptText, std::monostate{}},
      {R"({"k":"a"})", ArgType::kOptText, std::string("a")},
      {R"({"k":[]})", ArgType::kTextList, std::vector<std::string>{}},
      {R"({"k":["a","b"]})", ArgType::kTextList, std::vector<std::string>{"a", "b"}},
      {R"({"k":0})", ArgType::kU16, std::uint64_t{0}},
      {R"({"k":65535})", ArgType::kU16, std::uint64_t{65535}},
      {R"({"k":4294967295})", ArgType::kU32, std::uint64_t{4294967295}},
      {R"({"k":18446744073709551615})", ArgType::kU64, std::uint64_t{18446744073709551615ULL}},
      {R"({"k":3})", ArgType::kUsize, std::uint64_t{3}},
      {R"({})", ArgType::kOptU64, std::monostate{}},
      {R"({"k":null})", ArgType::kOptU64, std::monostate{}},
      {R"({"k":7})", ArgType::kOptU64, std::uint64_t{7}},
      {R"({"k":12})", ArgType::kOptF64, 12.0},
      {R"({"k":-3})", ArgType::kOptF64, -3.0},
      {R"({"k":1.5})", ArgType::kOptF64, 1.5},
      {R"({"k":null})", ArgType::kOptF64, std::monostate{}},
      {R"({"k":null})", ArgType::kJson, json(nullptr)},
      {R"({"k":[1,{"a":2}]})", ArgType::kJson, json::parse(R"([1,{"a":2}])")},
      {R"({"k":[]})", ArgType::kMenuSpecList, std::vector<MenuSpec>{}},
      {R"({"k":[{"separator":true},{"id":"a","text":"A","enabled":false,"accelerator":"Ctrl+A","other":1},{"id":null}]})",
       ArgType::kMenuSpecList,
       std::vector<MenuSpec>{MenuSpec{.separator = true},
                             MenuSpec{.id = "a", .text = "A", .enabled = false, .accelerator = "Ctrl+A"}, MenuSpec{}}},
      {R"({})", ArgType::kOptStartFrom, std::monostate{}},
      {R"({"k":null})", ArgType::kOptStartFrom, std::monostate{}},
      {R"({"k":{"kind":"pr","value":"12","note":0}})", ArgType::kOptStartFrom, StartFrom{StartFrom::Kind::pr, "12"}},
      {R"({"k":{"value":"main","kind":"branch"}})", ArgType::kOptStartFrom, StartFrom{StartFrom::Kind::branch, "main"}},
      {R"({"k":{"kind":"issue","value":""}})", ArgType::kOptStartFrom, StartFrom{StartFrom::Kind::issue, ""}},
      {R"({})", ArgType::kOptNamePairs, std::monostate{}},
      {R"({"k":null})", ArgType::kOptNamePairs, std::monostate{}},
      {R"({"k":[["A","1"],["B",""]]})", ArgType::kOptNamePairs, NamePairs{{"A", "1"}, {"B", ""}}},
      {R"({"k":{"enabled":true}})", ArgType::kSettingsPatch, json::parse(R"({"enabled":true})")},
      {R"({"k":{"kind":"turn"}})", ArgType::kEvent, json::parse(R"({"kind":"turn"})")},
  };
  for (const Accepted& c : cases) {
    auto got = read(c.payload, c.type);
    ASSERT_TRUE(got.has_value()) << c.payload << ": " << got.error();
    EXPECT_TRUE(*got == c.value) << c.payload;
  }
}

TEST(ReadArg, ValuesBuiltInCodeAreReadLikeParsedOnes) {
  // json(3) is a signed integer in memory; it must read as an unsigned one.
  Invocation inv;
  inv.payload = {{"k", 3}, {"n", -2}};
  EXPECT_TRUE(read_arg(ArgItem{"cmd", "k", inv}, ArgType::kU16).value() == ArgValue(std::uint64_t{3}));
  EXPECT_EQ(read_arg(ArgItem{"cmd", "n", inv}, ArgType::kU16).error(),
            "invalid args `n` for command `cmd`: invalid value: integer `-2`, expected u16");
}

TEST(ReadArg, PayloadThatIsNotAnObjectHasNoMembers) {
  for (const char* payload : {"[]", "null", "\"k\"", "5"}) {
    EXPECT_EQ(read(payload, ArgType::kText).error(),
              "invalid args `k` for command `cmd`: command cmd missing required key k");
    EXPECT_TRUE(read(payload, ArgType::kOptText).value() == ArgValue(std::monostate{}));
  }
}

TEST(ReadArg, BytesPayloadAndNamelessParameterAreRefusedFirst) {
  Invocation inv;
  inv.bytes_payload = true;
  inv.payload = {{"k", "a"}};
  const std::string bytes =
      "invalid args `k` for command `cmd`: command cmd expected a value for key k but the IPC call used a bytes "
      "payload";
  EXPECT_EQ(read_arg(ArgItem{"cmd", "k", inv}, ArgType::kText).error(), bytes);
  EXPECT_EQ(read_arg(ArgItem{"cmd", "k", inv}, ArgType::kOptText).error(), bytes);  // optional types too

  for (bool raw : {false, true}) {
    inv.bytes_payload = raw;
    EXPECT_EQ(read_arg(ArgItem{"cmd", "", inv}, ArgType::kOptText).error(),
              "invalid args `` for command `cmd`: command cmd has an argument with no name with a non-optional value");
  }
}

}  // namespace
}  // namespace korvane
