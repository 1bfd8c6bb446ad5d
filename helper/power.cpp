#include "helper/power.h"

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace helper {
namespace {

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

std::optional<int> small_number(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 255) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

PowerReading read_power(const std::filesystem::path& root) {
  PowerReading reading;
  int sum = 0, count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& dir = it->path();
    const std::string type = first_line(dir / "type");
    if (type == "Battery") {
      if (first_line(dir / "scope") == "Device") continue;
      if (const auto pct = small_number(first_line(dir / "capacity"))) {
        sum += *pct;
        ++count;
      }
    } else if (!type.empty() && first_line(dir / "online") == "1") {
      reading.on_ac = true;
    }
  }
  if (count > 0) reading.percent = sum / count;
  return reading;
}

}  // namespace helper
