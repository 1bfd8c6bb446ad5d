// The transcript line reader: the input is split into lines and applied in
// order to one transcript, as a growing file would be, once read in place by the
// fast parser and once parsed by the JSON library; both must build the same turns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_access.h"
#include "transcripts/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  korvane::TranscriptState fast, full;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    if (korvane::apply_transcript_line(fast, line) !=
        korvane::apply_transcript_record(full, korvane::parse_line(line))) {
      std::abort();
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  if (fast.turns != full.turns || fast.tasks != full.tasks || fast.tasks_at != full.tasks_at) std::abort();
  return 0;
}
