#pragma once
// Decoding a byte stream that arrives in pieces: a character split across two
// reads is held back until its last byte arrives, so every piece of text handed
// on is whole.
#include <string>
#include <string_view>

namespace korvane {

class Utf8Carry {
 public:
  // Appends `bytes` to what was held back and answers the text of everything that
  // can be converted now: all of it when it is valid, or when its first fault is an
  // invalid sequence (each replaced by U+FFFD); everything before an unfinished
  // character at the very end otherwise, which is kept for the next call.
  std::string feed(std::string_view bytes);
  // Bytes held back (at most three).
  const std::string& pending() const { return pending_; }

 private:
  std::string pending_;
};

// Where the first fault of `bytes` lies, and whether it is a character cut off by
// the end of the bytes (as opposed to an invalid sequence). `npos` when valid.
struct Utf8Fault {
  std::size_t position = std::string_view::npos;
  bool incomplete_at_end = false;
};
Utf8Fault first_utf8_fault(std::string_view bytes);

}  // namespace korvane
