// The transcript line reader: the input is split into lines and applied in
// order to one transcript, as a growing file would be, then the turns are written out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transcripts/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  korvane::TranscriptState state;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    (void)korvane::apply_transcript_line(state, text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return 0;
}
