/*
 * Checks the text form of handoffs.json and its load at start-up. The parser is tried on literal
 * JSON, first with records it accepts and then with texts it must reject as a whole; the loader
 * reads files in a temporary folder. Serialised records are compared as exact text and then parsed
 * back, which ties the writer to the reader.
 */
#include "supervision/handoff.h"

#include <gtest/gtest.h>

#include "base/test_support.h"

namespace korvane {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

TEST(HandoffsFile, ReadsObjectAndArrayRecords) {
  auto list = parse_handoffs(R"([
    {"sessionId":"s1","name":"A","cwd":"/w","requestedAt":17,"state":"requested","from":"terminal","extra":1},
    {"sessionId":"s2","name":"","cwd":"/x","requestedAt":0,"state":"error","error":"boom"},
    {"sessionId":"s3","name":"C","cwd":"/y","requestedAt":5,"state":"served","error":null,"from":"ended"},
    ["s4","D","/z",9,"expired"],
    ["s5","E","/v",9,"error","bad","terminal"]
  ])");
  // A parse failure ends the test here, because *list is undefined when there is no value.
  ASSERT_TRUE(list.has_value()) << list.error();
  const std::vector<Handoff> expected = {
      {"s1", "A", "/w", 17, "requested", std::nullopt, "terminal"},
      {"s2", "", "/x", 0, "error", "boom", "terminal"},  // a missing `from`: from a terminal
      {"s3", "C", "/y", 5, "served", std::nullopt, "ended"},
      {"s4", "D", "/z", 9, "expired", std::nullopt, "terminal"},
      {"s5", "E", "/v", 9, "error", "bad", "terminal"},
  };
  EXPECT_EQ(*list, expected);
}

TEST(HandoffsFile, OneBadRecordSpoilsTheWholeFile) {
  // An array record takes five to seven values, as the first five members are required: with four
  // the state is missing, and eight is more than the record has members.
  const char* bad[] = {
      R"([{"sessionId":"s","name":"n","cwd":"/w","state":"requested"}])",                    // no requestedAt
      R"([{"sessionId":"s","name":"n","cwd":"/w","requestedAt":-1,"state":"requested"}])",   // negative
      R"([{"sessionId":"s","name":"n","cwd":"/w","requestedAt":1.0,"state":"requested"}])",  // not an integer
      R"([{"sessionId":"s","name":"n","cwd":"/w","requestedAt":1,"state":"requested","from":null}])",
      R"([{"sessionId":"s","name":"n","cwd":"/w","requestedAt":1,"state":"x","state":"y"}])",  // duplicate key
      R"([{"sessionId":1,"name":"n","cwd":"/w","requestedAt":1,"state":"requested"}])",
      R"([["s","n","/w",1]])",                              // too short
      R"([["s","n","/w",1,"error",null,"ended","more"]])",  // too long
      R"({"sessionId":"s"})",
      R"([] [])",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_handoffs(text).has_value()) << text;
}

TEST(HandoffsFile, StartupLoadTurnsResumingIntoError) {
  TempDir tmp;
  write_text(tmp / "handoffs.json",
             R"([{"sessionId":"s1","name":"A","cwd":"/w","requestedAt":1,"state":"resuming","from":"ended"},)"
             R"({"sessionId":"s2","name":"B","cwd":"/w","requestedAt":2,"state":"requested","from":"terminal"}])");
  // Only s1 was "resuming", so s2 shows that another state is loaded unchanged.
  const auto list = load_handoffs(tmp / "handoffs.json");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].state, "error");
  EXPECT_EQ(list[0].error, std::optional<std::string>(kClosedWhileResuming));
  EXPECT_EQ(list[1].state, "requested");
  EXPECT_EQ(list[1].error, std::nullopt);

  write_text(tmp / "broken.json", "[{");
  EXPECT_TRUE(load_handoffs(tmp / "broken.json").empty());
  // \xe9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the closing quote
  // breaks off. The record is otherwise well formed, so the encoding alone makes the load come
  // back empty.
  write_text(tmp / "latin1.json", "[[\"s\",\"n\xe9\",\"/w\",1,\"requested\"]]");
  EXPECT_TRUE(load_handoffs(tmp / "latin1.json").empty());
  EXPECT_TRUE(load_handoffs(tmp / "missing.json").empty());
}

TEST(HandoffsFile, WritesMembersInOrderWithoutAMissingError) {
  const std::vector<Handoff> list = {
      {"s1", "A", "/w", 17, "requested", std::nullopt, "terminal"},
      {"s2", "B", "/x", 3, "error", "boom", "ended"},
  };
  EXPECT_EQ(
      dump_compact(serialize_handoffs(list)),
      R"([{"sessionId":"s1","name":"A","cwd":"/w","requestedAt":17,"state":"requested","from":"terminal"},)"
      R"({"sessionId":"s2","name":"B","cwd":"/x","requestedAt":3,"state":"error","error":"boom","from":"ended"}])");
  // Equality with list also shows that an absent error survives the round trip as nullopt.
  EXPECT_EQ(parse_handoffs(dump_compact(serialize_handoffs(list))), list);
}

}  // namespace
}  // namespace korvane
