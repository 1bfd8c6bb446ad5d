#pragma once
// Files and folders for the transcript tests.
#include <filesystem>
#include <fstream>
#include <string>

#include "base/test_support.h"

namespace korvane::transcript_tests {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

inline void append_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(KORVANE_SOURCE_DIR) / "tests" / "fixtures" / "transcripts" / name;
}

}  // namespace korvane::transcript_tests
