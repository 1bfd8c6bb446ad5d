#include "helper/wire.h"

#include <gtest/gtest.h>

namespace helper {
namespace {

struct Case {
  const char* line;
  std::optional<Op> op;  // nullopt: "unknown op"
  std::uint32_t ttl = 120;
  std::uint8_t floor = 20;
};

TEST(HelperWire, RequestLinesDecodeWithDefaultsAndClamps) {
  const Case cases[] = {
      {R"({"op":"hold"})", Op::hold},
      {R"({"op":"hold","ttl":5})", Op::hold, 15},
      {R"({"op":"hold","ttl":0})", Op::hold, 15},
      {R"({"op":"hold","ttl":3600})", Op::hold, 600},
      {R"({"op":"hold","ttl":90.5})", Op::hold, 120},
      {R"({"op":"hold","ttl":90.0})", Op::hold, 120},
      {R"({"op":"hold","ttl":9e1})", Op::hold, 120},
      {R"({"op":"hold","ttl":-1})", Op::hold, 120},
      {R"({"op":"hold","ttl":-0})", Op::hold, 120},
      {R"({"op":"hold","ttl":"90"})", Op::hold, 120},
      {R"({"op":"hold","ttl":null,"batteryFloor":true})", Op::hold, 120},
      {R"({"op":"hold","ttl":18446744073709551615})", Op::hold, 600},
      {R"({"op":"hold","batteryFloor":0})", Op::hold, 120, 5},
      {R"({"op":"hold","batteryFloor":95})", Op::hold, 120, 90},
      {R"({"op":"hold","batteryFloor":4.0})", Op::hold, 120, 20},
      {R"({"batteryFloor":33,"op":"hold","ttl":90,"extra":[1]})", Op::hold, 90, 33},
      {" \t {\"op\":\"release\"} \r\n", Op::release},
      {"\xC2\xA0{\"op\":\"status\"}\xE3\x80\x80\n", Op::status},
      {R"({"op":"exit"})", Op::exit},
      {R"({"op":"HOLD"})", std::nullopt},
      {R"({"op":1})", std::nullopt},
      {R"({})", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {R"(["op","hold"])", std::nullopt},
      {R"({"op":"hold"} {"op":"hold"})", std::nullopt},
      {R"({"op":"hold"}x)", std::nullopt},
      {R"({"op":"hold")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto req = parse_request(c.line);
    ASSERT_EQ(req.has_value(), c.op.has_value());
    if (!req) continue;
    EXPECT_EQ(req->op, *c.op);
    if (req->op == Op::hold) {
      EXPECT_EQ(req->ttl, c.ttl);
      EXPECT_EQ(req->battery_floor, c.floor);
    }
  }
}

TEST(HelperWire, RepliesAreCompactWithMembersInNameOrder) {
  EXPECT_EQ(status_reply({}), R"({"batteryFloor":20,"ended":null,"held":false,"leaseSeconds":0,"ok":true,)"
                              R"("sleepDisabled":false,"version":1})"
                              "\n");
  EXPECT_EQ(status_reply({35, "battery", true, 89, true}),
            R"({"batteryFloor":35,"ended":"battery","held":true,"leaseSeconds":89,"ok":true,)"
            R"("sleepDisabled":true,"version":1})"
            "\n");
  EXPECT_EQ(error_reply("not allowed"), "{\"error\":\"not allowed\",\"ok\":false}\n");
}

TEST(HelperWire, Utf8Validation) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xFF", false},
      {"ab\x80", false},
  };
  for (const auto& [bytes, ok] : cases) EXPECT_EQ(valid_utf8(bytes), ok) << bytes;
}

TEST(HelperWire, TrimLeavesInnerSpaceAndStopsAtNonSpace) {
  EXPECT_EQ(trim_unicode_space(" \xE2\x80\x83"
                               "a b\xC2\x85\n"),
            "a b");
  EXPECT_EQ(trim_unicode_space("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(trim_unicode_space(" \n\t"), "");
}

}  // namespace
}  // namespace helper
