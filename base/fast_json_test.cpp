#include "base/fast_json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Equal values of equal kinds all the way down: the JSON library's own `==`
// takes 5, 5u and 5.0 for one another, and -0.0 for 0.
bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_discarded()) return true;  // both refused
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !same(*it, *jt)) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float()) return dump_compact(a) == dump_compact(b);  // tells -0.0 from 0.0
  return a == b;
}

TEST(FastJson, ReadsEveryTextAsTheJsonLibrary) {
  const std::string deep_ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  const std::string too_deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  const std::string cases[] = {
      R"({"sessionId":"a","cwd":"/w","updatedAt":1766000000000,"pinned":true,"tags":["x",null]})",
      R"( {"a": 5}  )",
      "null",
      "[]",
      "{}",
      // numbers at and past every edge of the fast reader
      R"({"a":-0})",
      R"([-0])",
      "-0",
      R"({"a":-0,"when":"2026-05-01"})",
      R"({"a":0,"when":"2026-05-01"})",
      R"({"a":-0.0,"b":0.0,"c":0e5,"d":-0e-5})",
      R"({"a":5,"b":-5,"c":5.0,"d":1e2,"e":1E+2,"f":0.1,"g":1.7976931348623157e308})",
      R"({"a":9223372036854775807,"b":9223372036854775808,"c":18446744073709551615})",
      R"({"a":18446744073709551616,"b":-9223372036854775808,"c":-9223372036854775809})",
      R"({"a":123456789012345678901234567890,"b":-123456789012345678901234567890})",
      R"({"a":0.12345678901234567890123456789,"b":4.9e-324,"c":2.2250738585072011e-308})",
      R"({"a":1e400})",
      R"({"a":-1e400})",
      R"({"a":1e-400})",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":+1})",
      R"({"a":NaN})",
      R"({"a":Infinity})",
      R"({"a":0x10})",
      // keys and strings
      R"({"a":1,"a":2})",
      R"({"a":{"x":1},"a":[2]})",
      R"({"a\u0062":1,"ab":2})",
      R"({"s":"\u00e9\ud83d\ude00\n\t\"\\\/"})",
      R"({"s":"\u0000"})",
      R"({"s":"\ud800"})",
      R"({"s":"\udc00\ud800"})",
      R"({"s":"\x"})",
      R"({"s":"\u12"})",
      "{\"s\":\"a\tb\"}",
      "{\"s\":\"a\nb\"}",
      "{\"s\":\"\x01\"}",
      "{\"s\":\"\x7f\"}",
      "{\"s\":\"\xc3\xa9\"}",
      "{\"s\":\"\xff\"}",
      "{\"s\":\"\xc3\"}",
      "{\"s\":\"\xed\xa0\x80\"}",  // an encoded surrogate
      // the document's frame
      "\xef\xbb\xbf{\"a\":1}",
      "{\"a\":1}\xef\xbb\xbf",
      "{\"a\":1} x",
      "{}{}",
      "1 2",
      "",
      "   ",
      R"({"a":1,})",
      R"([1,])",
      R"({"a" 1})",
      R"({a:1})",
      "{'a':1}",
      "{\"a\":1}\x00",
      "/* c */ {}",
      "{\"a\":tru}",
      "{\"a\":true}",
      "\x0c{}",
      "\v{}",
      deep_ok,
      too_deep,
  };
  for (const std::string& text : cases) {
    const json slow = parse_json(text);
    const json fast = parse_json_fast(text);
    EXPECT_TRUE(same(slow, fast)) << "text: " << text << "\nlibrary: " << dump_compact(slow)
                                  << "\nfast: " << dump_compact(fast);
  }
}

}  // namespace
}  // namespace korvane
