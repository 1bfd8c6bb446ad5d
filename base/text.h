#pragma once
// UTF-8 text helpers. Sentences shown to the user are copied byte for byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);
// True for the Unicode White_Space code points.
bool is_white_space(char32_t c);
// Removes Unicode White_Space from both ends (input assumed valid UTF-8).
std::string trim(std::string_view text);
std::string trim_start(std::string_view text);
std::string trim_end(std::string_view text);
// Number of Unicode scalar values.
std::size_t char_count(std::string_view text);
// The first `n` scalar values.
std::string take_chars(std::string_view text, std::size_t n);
// Splits at white space and joins the words with single blanks; when longer than
// `max` characters, the first max-1 characters, trailing white space removed, then "…".
std::string clip_text(std::string_view text, std::size_t max);
// Decodes one scalar value at `pos` (valid UTF-8 assumed), advancing `pos`.
char32_t next_char(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
// The lines of `text`, split at "\n", each without a "\r" at its end; a final line
// feed makes no empty last line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);
// The text in single quotes, as a POSIX shell reads it back (' becomes '\'').
std::string shell_single_quote(std::string_view text);
// The word as a POSIX shell reads it back: plain words unchanged, others single-quoted.
std::string shell_quote(std::string_view word);

}  // namespace korvane
