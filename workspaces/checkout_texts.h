#pragma once
// What the pane's Changes and Run tabs say when a folder holds no checkout to
// show: one wording for both tabs.
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace korvane {

inline constexpr const char* kNotInRepository = "This folder is not in a git repository.";

// "The folder <folder> no longer exists." when the folder is no directory
// (symbolic links followed); none when it is one.
inline std::optional<std::string> folder_gone(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return fmt::format("The folder {} no longer exists.", folder.string());
}

}  // namespace korvane
