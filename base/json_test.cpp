#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/test_support.h"

namespace korvane {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

TEST(Json, StrictReaderAcceptsAndRejects) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {" \n\t{\"a\": 5}\r\n ", true},
      {"[{\"a\":1},{\"a\":2}]", true},  // the same key in sibling objects
      {"{\"a\":{\"a\":1}}", true},      // and in nested ones
      {"{\"a\":1,\"a\":2}", false},
      {"{\"x\":[{\"b\":1,\"c\":{\"d\":1,\"d\":1}}]}", false},
      {"{\"a\\u0062\":1,\"ab\":2}", false},  // duplicate after unescaping
      {"{} x", false},
      {"1 2", false},
      {"{}{}", false},
      {"", false},
      {"  ", false},
      {"{\"a\":1,}", false},
      {"1e400", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_strict(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
    EXPECT_EQ(parse_strict_ordered(c.text).has_value(), c.ok) << c.text;
  }
  EXPECT_EQ(parse_strict("{\"a\":1,\"a\":2}").error(), "duplicate key \"a\"");
}

TEST(Json, StrictReaderKeepsNumberKindsApart) {
  EXPECT_TRUE(parse_strict("5")->is_number_unsigned());
  EXPECT_TRUE(parse_strict("-5")->is_number_integer());
  EXPECT_TRUE(parse_strict("5.0")->is_number_float());
  EXPECT_TRUE(parse_strict("5e0")->is_number_float());
  EXPECT_TRUE(parse_strict("18446744073709551615")->is_number_unsigned());
  EXPECT_EQ(dump_compact(*parse_strict("[5.0,5]")), "[5.0,5]");
}

TEST(Json, OrderedReaderKeepsMemberOrder) {
  EXPECT_EQ(dump_compact(*parse_strict_ordered("{\"b\":1,\"a\":2}")), "{\"b\":1,\"a\":2}");
  EXPECT_EQ(dump_compact(*parse_strict("{\"b\":1,\"a\":2}")), "{\"a\":2,\"b\":1}");
}

TEST(Json, DumpsNeverThrowOnBadUtf8) {
  json value = {{"k", std::string("a\xFF"
                                  "b")},
                {"n", {1, 2}}};
  EXPECT_EQ(dump_compact(value), "{\"k\":\"a\uFFFDb\",\"n\":[1,2]}");
  EXPECT_EQ(dump_pretty(value), "{\n  \"k\": \"a\uFFFDb\",\n  \"n\": [\n    1,\n    2\n  ]\n}");
  ordered_json ordered = {{"z", 1}, {"a", 2}};
  EXPECT_EQ(dump_pretty(ordered), "{\n  \"z\": 1,\n  \"a\": 2\n}");
}

// What nlohmann itself writes: the text dump_compact must match byte for byte.
template <class Json>
std::string library_dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(Json, CompactTextIsTheLibrarysOwn) {
  const std::string bad_utf8 =
      "a\xFF\xC3"
      "b\xE2\x82";
  for (const char* text :
       {"null", "true", "false", "0", "-0", "-9223372036854775808", "18446744073709551615", "5.0", "-0.0", "1e100",
        "0.1", "1.5e-7", R"("")", R"("\u0000\u001f\u007f\"\\/")", R"("caf\u00e9 \u20ac \ud83d\ude00")", "[]", "{}",
        "[[],{},[{}]]", R"({"b":[1,-2,3.25,"x"],"a":{"k\n":null,"\u00e9":false}})"}) {
    const json value = json::parse(text);
    EXPECT_EQ(dump_compact(value), library_dump(value)) << text;
    const ordered_json ordered = ordered_json::parse(text);
    EXPECT_EQ(dump_compact(ordered), library_dump(ordered)) << text;
  }
  // Broken UTF-8 in keys and values is replaced, as the library replaces it.
  const json broken = {{bad_utf8, {bad_utf8, 1}}, {"ok", bad_utf8}};
  EXPECT_EQ(dump_compact(broken), library_dump(broken));
  const ordered_json broken_ordered = {{"z", bad_utf8}, {bad_utf8, nullptr}};
  EXPECT_EQ(dump_compact(broken_ordered), library_dump(broken_ordered));
  // Not-a-number has no JSON form: null, as the library writes it.
  EXPECT_EQ(dump_compact(json(std::nan(""))), "null");
  std::string appended = "head:";
  append_compact(appended, ordered_json{{"a", 1}});
  EXPECT_EQ(appended, "head:{\"a\":1}");
}

TEST(Json, AppendedStringsAreWhatDumpWrites) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  for (const std::string text :
       {std::string(), std::string("plain"), std::string("y\r\ny\r\n"), std::string("\"quoted\" \\ back\\"), controls,
        std::string("\x7f del"), std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
        std::string("\x1b[31mred\x1b[0m\tend")}) {
    std::string out = "[";
    append_json_string(out, text);
    EXPECT_EQ(out, "[" + library_dump(json(text))) << text;
  }
  // Long plain runs are skipped a word at a time: a byte to escape at any place
  // of a word, and text past it, are still written alike.
  for (const char special : {'"', '\\', '\n', '\x1f', '\0'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      if (at == 12) continue;  // inside the two bytes of "é"
      std::string text = "plain text \xc3\xa9 of twenty";
      text.insert(at, 1, special);
      std::string out;
      append_json_string(out, text);
      EXPECT_EQ(out, library_dump(json(text))) << at;
    }
  }
}

TEST(Json, ReadJsonFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"good.json", "\n  {\"a\": [1, 2.5]}  \n", true},
      {"null.json", "null", true},
      {"empty.json", "", false},
      {"blank.json", " \n", false},
      {"bad-utf8.json", "{\"a\": \"\xC3\x28\"}", false},
      {"two.json", "{} {}", false},
      {"broken.json", "{\"a\": ", false},
  };
  for (const auto& c : cases) {
    write_text(dir / c.name, c.bytes);
    EXPECT_EQ(read_json_file(dir / c.name).has_value(), c.ok) << c.name;
  }
  EXPECT_EQ(*read_json_file(dir / "good.json"), json::parse("{\"a\":[1,2.5]}"));
  EXPECT_FALSE(read_json_file(dir / "missing.json"));
  EXPECT_FALSE(read_json_file(dir.path()));  // a folder
}

TEST(Json, DescribesValuesAsTheArgumentErrorsDo) {
  struct Case {
    json value;
    std::string text;
  } cases[] = {
      {json::parse("-1"), "integer `-1`"},
      {json::parse("7"), "integer `7`"},
      {json::parse("1.5"), "floating point `1.5`"},
      {json::parse("5.0"), "floating point `5.0`"},
      {json::parse("1e20"), "floating point `1e20`"},
      {json::parse("1.25e-7"), "floating point `1.25e-7`"},
      {json::parse("0.001"), "floating point `0.001`"},
      {json::parse("-0.0"), "floating point `-0.0`"},
      {json::parse("123456789012345680000.0"), "floating point `1.2345678901234568e20`"},
      {json("x"), "string \"x\""},
      {json("say \"hi\"\n"), "string \"say \\\"hi\\\"\\n\""},
      {json(true), "boolean `true`"},
      {json(nullptr), "null"},
      {json::array(), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.text) << c.value.dump();
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += inner;
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

// Deep documents are refused by every reader before anything recurses over them.
TEST(Json, NestingPastTheLimitIsRefusedEverywhere) {
  using testing_support::TempDir;
  TempDir dir;
  struct Case {
    std::size_t depth;
    bool ok;
  } cases[] = {{1, true}, {kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {100000, false}};
  for (const auto& c : cases) {
    const std::string text = nested(c.depth);
    EXPECT_EQ(json_nesting_within(text), c.ok) << c.depth;
    EXPECT_EQ(parse_strict(text).has_value(), c.ok) << c.depth;
    EXPECT_EQ(parse_strict_ordered(text).has_value(), c.ok) << c.depth;
    EXPECT_EQ(!parse_json(text).is_discarded(), c.ok) << c.depth;
    testing_support::write_text(dir / "deep.json", text);
    EXPECT_EQ(read_json_file(dir / "deep.json").has_value(), c.ok) << c.depth;
  }
  EXPECT_EQ(parse_strict(nested(kMaxJsonDepth + 1)).error(), "nesting deeper than 512 levels");
  const json value = {{"a", json::array({1, 2})}, {"b", "x"}};
  EXPECT_EQ(dump_pretty_within(value, 1000), dump_pretty(value));
  EXPECT_EQ(dump_pretty_within(value, dump_pretty(value).size()), dump_pretty(value));
  EXPECT_EQ(dump_pretty_within(value, dump_pretty(value).size() - 1), std::nullopt);
  // Brackets inside strings do not count.
  EXPECT_FALSE(parse_json(nested(3, "\"" + std::string(2000, '[') + "\"")).is_discarded());
}

}  // namespace
}  // namespace korvane
