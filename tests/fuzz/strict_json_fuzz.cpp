// The strict record reader and the tolerant reader of outside JSON; whatever
// they accept must dump without fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto strict = korvane::parse_strict(text)) {
    (void)korvane::dump_pretty(*strict);
    (void)korvane::describe_json_value(*strict);
  }
  if (const auto ordered = korvane::parse_strict_ordered(text)) (void)korvane::dump_compact(*ordered);
  const auto loose = korvane::parse_json(text);
  if (!loose.is_discarded()) (void)korvane::dump_pretty_within(loose, 1 << 16);
  return 0;
}
