/*
 * Holds the readers and reply writers to exact results, mostly through tables that pair a message
 * with its expected outcome, so a new case is usually one more row. Errors are compared together
 * with the id they are answered under, since that id decides between a reply and a closed
 * connection. One test reads each message twice, to keep the short way and the whole parse in
 * agreement. The tests share only the helper deep().
 */
#include "platform/host/bridge_message.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

// White space around the parts is accepted, as the second row shows. A repeated token is refused
// even where both values are right, or only the last one is. The row with 5000 spaces is valid
// JSON with the right token and fails on its length alone, being over 4096 bytes.
TEST(BridgeMessage, LoginIsReadStrictly) {
  const std::string token(64, 'a');
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{\"token\":\"" + token + "\"}", true},
      {" {\"token\" : \"" + token + "\"}\n", true},
      {"{\"token\":\"" + token + "\",\"token\":\"" + token + "\"}", false},
      {"{\"token\":\"x\",\"token\":\"" + token + "\"}", false},
      {"{\"token\":\"" + token + "\",\"x\":1}", false},
      {"{\"token\":\"" + token + "\"} {}", false},
      {"{\"token\":\"" + std::string(64, 'b') + "\"}", false},
      {"[\"" + token + "\"]", false},
      {"{\"token\":\"" + token + "\"}" + std::string(5000, ' '), false},
      {"", false},
  };
  // The text is cut to 80 characters because one row is over 5000 long.
  for (const auto& c : cases) EXPECT_EQ(is_login(c.text, token), c.ok) << c.text.substr(0, 80);
}

// The step asked for is "hello" throughout, so a well-formed "answer" is refused. The rows with 63
// characters part two rules: one value is too short, the other is made up to 64 with a g, which is
// no hex digit.
TEST(BridgeMessage, LoginStepsAreReadStrictly) {
  const std::string nonce(64, 'c');
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{\"hello\":\"" + nonce + "\"}", true},
      {"{\"answer\":\"" + nonce + "\"}", false},  // another step
      {"{\"hello\":\"" + nonce + "\",\"hello\":\"" + nonce + "\"}", false},
      {"{\"hello\":\"" + nonce + "\",\"token\":\"" + nonce + "\"}", false},
      {"{\"hello\":\"" + std::string(64, 'C') + "\"}", false},
      {"{\"hello\":\"" + std::string(63, 'c') + "\"}", false},
      {"{\"hello\":\"" + std::string(63, 'c') + "g\"}", false},
      {"{\"hello\":1}", false},
      {"{\"hello\":\"" + nonce + "\"}" + std::string(5000, ' '), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_login_step(c.text, "hello").has_value(), c.ok) << c.text.substr(0, 80);
}

// Nested empty arrays: deep(2) is [[]]. Inside the args of a message the envelope adds one level
// more.
std::string deep(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every message gets a request, an answer by id, or a reason to close.
TEST(BridgeMessage, RequestsAndProtocolErrors) {
  // For ids 4 and 5 the strict parse fails, and the id comes from the second pass over the text.
  // An id of the wrong kind is handed back as it was sent, "7" or 1.5, so the page can match the
  // answer. The id inside args is not the message's own, so that row has none.
  struct Case {
    std::string text;
    std::optional<json> id;  // answered (or run) under this id; none: closed
    std::string error;       // empty: a request
  } cases[] = {
      {R"({"id":7,"cmd":"x","args":{"a":[1]}})", json(7), ""},
      {R"({"id":-1,"cmd":"x"})", json(-1), ""},
      {R"({"id":"7","cmd":"x"})", json("7"), "protocol error: the id must be an integer"},
      {R"({"id":1.5,"cmd":"x"})", json(1.5), "protocol error: the id must be an integer"},
      {R"({"id":3})", json(3), "protocol error: the cmd must be a string"},
      {R"({"id":3,"cmd":1})", json(3), "protocol error: the cmd must be a string"},
      {R"({"id":4,"cmd":"x","args":)" + deep(600) + "}", json(4), "protocol error: nesting deeper than 512 levels"},
      {R"({"id":5,"cmd":"x","a":1,"a":2})", json(5), "protocol error: duplicate key \"a\""},
      {R"({"cmd":"x","args":{"id":9}})", std::nullopt, "protocol error: no id"},
      {R"([1,2])", std::nullopt, "protocol error: not an object"},
      {deep(100000), std::nullopt, "protocol error: nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    const auto read = read_bridge_message(c.text);
    const std::string what = c.text.substr(0, 60);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << what;
      EXPECT_EQ(read->id, *c.id) << what;
      EXPECT_EQ(read->cmd, "x");
      continue;
    }
    ASSERT_FALSE(read) << what;
    // Compares the optionals themselves, so a row without an id also fails if one is reported.
    EXPECT_EQ(read.error().id, c.id) << what;
    EXPECT_EQ(read.error().error, c.error) << what;
  }
  // Not JSON, or not UTF-8: the id is kept where the text before the fault gives one.
  for (const std::string& text :
       {std::string("hello"), std::string("{\"id\":2,\"cmd\":\"\xff\"}"), std::string("{\"id\":2,\"cmd\":")}) {
    const auto read = read_bridge_message(text);
    ASSERT_FALSE(read);
    // Only the beginning is compared; the rest is the wording parse_strict gives.
    EXPECT_TRUE(read.error().error.starts_with("protocol error: ")) << read.error().error;
    EXPECT_EQ(read.error().id, text == "hello" ? std::nullopt : std::optional<json>(2));
  }
  // The member b comes before a on purpose: a reply that sorted its members would fail here.
  EXPECT_EQ(bridge_reply_ok(json(3), ordered_json{{"b", 1}, {"a", 2}}), R"({"id":3,"ok":{"b":1,"a":2}})");
  EXPECT_EQ(bridge_reply_error(json(3), "No."), R"({"id":3,"error":"No."})");
  EXPECT_EQ(bridge_reply_ok(json(-9), ordered_json(nullptr)), R"({"id":-9,"ok":null})");
  // This id is the largest unsigned 64-bit number; written as a signed one it would come out as
  // -1.
  EXPECT_EQ(bridge_reply_error(json(18446744073709551615u), "No."), R"({"id":18446744073709551615,"error":"No."})");
}

// The page's own form is read without parsing the envelope, with the result the
// whole parse gives (which a trailing space asks for): the same request, or the
// same error under the same id.
TEST(BridgeMessage, ThePageFormReadsAsTheWholeParseDoes) {
  // The rows sit on the edges of the short way. An id of 18 digits still takes it, one of 19 does
  // not, and the 20 nines exceed 64 bits. For -0 the number must stay of the signed kind though
  // its value is zero. Arguments 511 deep make 512 levels with the envelope, the deepest allowed;
  // 512 make one too many.
  const std::string texts[] = {
      R"({"id":7,"cmd":"dev_env","args":{}})",
      R"({"id":0,"cmd":"host:emit","args":{"event":"a\"b","payload":[1,{"c":null}]}})",
      R"({"id":-3,"cmd":"x","args":"text"})",
      R"({"id":-0,"cmd":"x","args":{}})",
      R"({"id":123456789012345678,"cmd":"x","args":{}})",
      R"({"id":1234567890123456789,"cmd":"x","args":{}})",
      R"({"id":99999999999999999999,"cmd":"x","args":{}})",
      R"({"id":01,"cmd":"x","args":{}})",
      R"({"id":1,"cmd":"a\u0062","args":{}})",
      R"({"id":1,"cmd":"","args":{}})",
      R"({"id":1,"cmd":"x","args":{"a":1,"a":2}})",
      R"({"id":1,"cmd":"x","args":{} })",
      R"({"id":1,"cmd":"x","args":{}}})",
      R"({"id":1,"cmd":"x","args":})",
      R"({"id":1,"cmd":"x","args":{},"more":1})",
      R"({"id":1,"cmd":"x","args":{"s":"ÿ"}})",
      R"({"id":1,"cmd":"x","args":)" + deep(511) + "}",
      R"({"id":1,"cmd":"x","args":)" + deep(512) + "}",
  };
  for (const std::string& text : texts) {
    const auto fast = read_bridge_message(text);
    // With the space the text no longer ends in a brace, which read_page_form requires, while its
    // meaning as JSON stays the same.
    const auto whole = read_bridge_message(text + " ");
    const std::string what = text.substr(0, 60);
    ASSERT_EQ(fast.has_value(), whole.has_value()) << what;
    if (!fast) {
      EXPECT_EQ(fast.error().id, whole.error().id) << what;
      EXPECT_EQ(fast.error().error, whole.error().error) << what;
      continue;
    }
    EXPECT_EQ(fast->id, whole->id) << what;
    // Needed beside the comparison above, because json holds a signed and an unsigned number of
    // the same value to be equal.
    EXPECT_EQ(fast->id.type(), whole->id.type()) << what;
    EXPECT_EQ(fast->cmd, whole->cmd) << what;
    EXPECT_EQ(fast->args, whole->args) << what;
  }
}

// The desktop host's messages carry no id: a fault is answered through the web
// view's promise with the same sentences.
TEST(BridgeMessage, DesktopCallsAndProtocolErrors) {
  // The last row is valid JSON and fails only for not being an object. The repeated cmd is refused
  // by the parse itself, before any cmd is looked up.
  struct Case {
    std::string text;
    std::string error;  // empty: a call of "x"
  } cases[] = {
      {R"({"cmd":"x","args":{"a":[1]}})", ""},
      {R"({"cmd":"x"})", ""},
      {R"({"args":{}})", "protocol error: the cmd must be a string"},
      {R"({"cmd":["x"]})", "protocol error: the cmd must be a string"},
      {R"({"cmd":"x","args":)" + deep(600) + "}", "protocol error: nesting deeper than 512 levels"},
      {deep(100000), "protocol error: nesting deeper than 512 levels"},
      {R"({"cmd":"x","cmd":"y"})", "protocol error: duplicate key \"cmd\""},
      {"null", "protocol error: not an object"},
  };
  for (const auto& c : cases) {
    const auto read = read_page_call(c.text);
    const std::string what = c.text.substr(0, 60);
    // An empty error marks a row that must be read as a call.
    if (c.error.empty()) {
      ASSERT_TRUE(read) << what;
      EXPECT_EQ(read->cmd, "x");
    } else {
      ASSERT_FALSE(read) << what;
      EXPECT_EQ(read.error(), c.error) << what;
    }
  }
  // The plain value and the std::unexpected below each convert to a CommandResult, so both kinds
  // of reply are covered.
  EXPECT_EQ(page_reply(ordered_json{{"b", 1}, {"a", 2}}), R"({"ok":{"b":1,"a":2}})");
  EXPECT_EQ(page_reply(std::unexpected(std::string("No."))), R"({"error":"No."})");
}

}  // namespace
}  // namespace korvane::platform
