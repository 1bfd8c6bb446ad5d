#include "transcripts/tail.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/large_buffer.h"
#include "base/threads.h"
#include "transcripts/prepared_record.h"
#include "transcripts/reader.h"

namespace korvane {
namespace {

// Counting reads this much at a time on each thread.
constexpr std::size_t kCountBlock = 4 << 20;
// Below this many bytes to count, one thread does it.
constexpr std::uint64_t kCountParallelFrom = 8 << 20;
constexpr unsigned kMostCountThreads = 4;

namespace od = simdjson::ondemand;

// Whether a message's content may hold a prompt: a text, or a text item. The
// content of a tool result's line is tool_result items only.
simdjson::simdjson_result<bool> may_hold_prompt(od::value message) {
  od::object members;
  if (auto error = message.get_object().get(members)) return error;
  bool may = false;  // no content: no prompt
  for (auto member : members) {
    std::string_view key;
    if (auto error = member.unescaped_key().get(key)) return error;
    if (key != "content") continue;
    od::array items;
    if (member.value().get_array().get(items)) return simdjson::INCORRECT_TYPE;  // a text, or something else
    may = false;
    for (auto item : items) {
      od::object fields;
      if (auto error = item.get_object().get(fields)) return error;
      for (auto field : fields) {
        std::string_view name;
        if (auto error = field.unescaped_key().get(name)) return error;
        if (name != "type") continue;
        std::string_view type;
        if (auto error = field.value().get_string().get(type)) return error;
        may = may || type == "text";
      }
    }
  }
  return may;
}

// Whether a line certainly opens no turn, told without building the parser's
// whole tree: its type is not "user", it is a sub-agent's or meta record, or its
// message holds no prompt (a tool result's line). Any other line, or one that
// does not read plainly, is left to the turn reader's own verdict. Later
// duplicates of a key win, as there. The line is readable for
// `transcript_line_padding` bytes past its end.
bool opens_no_turn(std::string_view line) {
  thread_local od::parser parser;
  od::document doc;
  if (parser.iterate(line.data(), line.size(), line.size() + transcript_line_padding).get(doc)) return false;
  od::object record;
  if (doc.get_object().get(record)) return false;
  bool user = false, sidechain = false, meta = false, prompt = false;
  for (auto member : record) {
    std::string_view key;
    if (member.unescaped_key().get(key)) return false;
    if (key == "type") {
      std::string_view type;
      if (member.value().get_string().get(type)) return false;
      user = type == "user";
    } else if (key == "isSidechain") {
      if (member.value().get_bool().get(sidechain)) return false;
    } else if (key == "isMeta") {
      if (member.value().get_bool().get(meta)) return false;
    } else if (key == "message") {
      if (may_hold_prompt(member.value()).get(prompt)) return false;
    }
  }
  return !user || sidechain || meta || !prompt;
}

// Whether a line, readable for `transcript_line_padding` bytes past its end,
// opens a turn: the turn reader's verdict, asked only for the few lines that may.
bool opens_turn_padded(std::string_view line) {
  return !opens_no_turn(line) && prepare_transcript_line_padded(line).opens;
}

bool opens_turn(std::string_view line) { return prepare_transcript_line(line).opens.has_value(); }

// Reads exactly `out.size()` bytes at `offset`.
bool read_exactly(const OpenFile& file, std::uint64_t offset, std::string& out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto got = file.read_at(offset + done, out.data() + done, out.size() - done);
    if (!got || *got == 0) return false;
    done += *got;
  }
  return true;
}

// Where the line opening the `last`-th turn from the end starts; none when the
// transcript has fewer turns. Only whole lines count: an unfinished last one is
// not a line yet, as for the whole read.
std::optional<std::optional<std::uint64_t>> find_tail_start(const OpenFile& file, std::size_t last, std::size_t block) {
  // Bytes [at, at + window.size()) of the file, ending at a line end once `ended`.
  std::string window;
  std::uint64_t at = file.size();
  bool ended = false;
  std::size_t found = 0;
  for (;;) {
    if (ended) {
      // The whole lines at the window's end, last first.
      while (!window.empty()) {
        const std::size_t before = window.size() >= 2 ? window.rfind('\n', window.size() - 2) : std::string::npos;
        if (before == std::string::npos && at > 0) break;  // the line starts further back
        const std::size_t begin = before == std::string::npos ? 0 : before + 1;
        if (opens_turn(std::string_view(window).substr(begin, window.size() - 1 - begin)) && ++found == last)
          return std::optional<std::uint64_t>(at + begin);
        window.resize(begin);
      }
    }
    if (at == 0) return std::optional<std::uint64_t>();
    // A line longer than a block doubles what is read next, so it is copied a
    // few times, not once a block.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(at, std::max(block, window.size())));
    std::string more(n, '\0');
    if (!read_exactly(file, at - n, more)) return std::nullopt;
    at -= n;
    window.insert(0, more);
    if (!ended) {
      const std::size_t nl = window.rfind('\n');
      if (nl != std::string::npos) {
        window.resize(nl + 1);
        ended = true;
      }
    }
  }
}

// How many of the lines starting in [lo, hi) open a turn; `end`, past `hi`, is
// where the last of them ends at the latest.
std::optional<std::size_t> count_range(const OpenFile& file, std::uint64_t lo, std::uint64_t hi, std::uint64_t end) {
  if (lo >= hi) return 0;
  LargeBuffer buffer(kCountBlock + transcript_line_padding);
  std::uint64_t base = lo > 0 ? lo - 1 : 0;  // file offset of the buffer's first byte
  std::size_t size = 0;
  std::size_t cursor = 0;
  // A range not at the start begins after the first newline from the byte
  // before it on: the line under way there is its neighbour's.
  bool skipping = lo > 0;
  std::size_t count = 0;
  while (base + cursor < hi) {
    if (buffer.capacity() - transcript_line_padding - size < kCountBlock / 2) {
      std::memmove(buffer.data(), buffer.data() + cursor, size - cursor);
      base += cursor;
      size -= cursor;
      cursor = 0;
      // A line longer than the room left: more room for it.
      if (buffer.capacity() - transcript_line_padding - size < kCountBlock / 2)
        buffer.grow(2 * buffer.capacity(), size);
    }
    const std::uint64_t want =
        std::min<std::uint64_t>(buffer.capacity() - transcript_line_padding - size, end - (base + size));
    if (want == 0) break;
    const auto got = file.read_at(base + size, buffer.data() + size, static_cast<std::size_t>(want));
    if (!got) return std::nullopt;
    if (*got == 0) break;  // the file was cut meanwhile: what it still holds is counted
    size += *got;
    const char* data = buffer.data();
    if (skipping) {
      const auto* nl = static_cast<const char*>(std::memchr(data + cursor, '\n', size - cursor));
      cursor = nl ? static_cast<std::size_t>(nl - data) + 1 : size;
      skipping = !nl;
    }
    while (!skipping && base + cursor < hi) {
      const auto* nl = static_cast<const char*>(std::memchr(data + cursor, '\n', size - cursor));
      if (!nl) break;
      const auto stop = static_cast<std::size_t>(nl - data);
      if (opens_turn_padded(std::string_view(data + cursor, stop - cursor))) ++count;
      cursor = stop + 1;
    }
  }
  return count;
}

}  // namespace

std::optional<std::size_t> count_turns(const OpenFile& file, std::uint64_t end) {
  const unsigned threads =
      end < kCountParallelFrom ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, kMostCountThreads);
  std::vector<std::optional<std::size_t>> counts(threads);
  const auto count_part = [&](unsigned part) {
    try {
      counts[part] = count_range(file, end * part / threads, end * (part + 1) / threads, end);
    } catch (const std::exception&) {
      counts[part].reset();  // no memory for a block: counted by none
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned part = 1; part < threads; ++part) {
      auto started = start_jthread([&count_part, part] { count_part(part); });
      if (started) {
        helpers.push_back(std::move(*started));
      } else {
        count_part(part);  // no thread left: counted here
      }
    }
    count_part(0);
  }
  std::size_t total = 0;
  for (const auto& count : counts) {
    if (!count) return std::nullopt;
    total += *count;
  }
  return total;
}

std::optional<TranscriptTail> read_transcript_tail(const std::filesystem::path& path, std::size_t last,
                                                   std::size_t block) {
  auto file = OpenFile::open(path);
  if (!file) return std::nullopt;
  const auto start = find_tail_start(*file, last, std::max<std::size_t>(block, 1));
  if (!start) return std::nullopt;
  TranscriptTail tail;
  if (!*start || **start == 0) {
    // No more turns than asked for: the whole is read.
    tail.whole = true;
    read_transcript(tail.state, path);
    return tail;
  }
  const auto before = count_turns(*file, **start);
  if (!before) return std::nullopt;
  tail.state.turns.start_at(*before);
  tail.state.offset = **start;
  tail.state.file = file->identity();
  read_transcript(tail.state, path);
  return tail;
}

}  // namespace korvane
