#pragma once
// The one-line label of a tool call, read from its input through a value view
// (value_view.h).
#include <algorithm>
#include <string>
#include <string_view>

#include "transcripts/tasks.h"
#include "transcripts/value_view.h"

namespace korvane {
namespace tool_label_detail {

// The last two components of a path ("/a/b/c.txt" -> "b/c.txt", "/x" -> "/x").
inline std::string short_path(std::string_view path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string_view::npos || last == 0) return std::string(path);
  const std::size_t before = path.rfind('/', last - 1);
  if (before == std::string_view::npos) return std::string(path);
  return std::string(path.substr(before + 1));
}

template <class V>
std::string raw_label(std::string_view name, const V& input) {
  if (name == "Bash") {
    const auto description = string_at(input, "description");
    if (description && !description->empty()) return std::string(*description);
    return string_or_empty(input, "command");
  }
  if (name == "Read" || name == "Edit" || name == "Write" || name == "NotebookEdit") {
    const auto file = string_at(input, "file_path");
    return file ? short_path(*file) : std::string();
  }
  if (name == "Grep" || name == "Glob") return string_or_empty(input, "pattern");
  if (name == "Task" || name == "Agent") return string_or_empty(input, "description");
  if (name == "WebFetch") return string_or_empty(input, "url");
  if (name == "WebSearch") return string_or_empty(input, "query");
  if (name == "Skill") return string_or_empty(input, "skill");
  if (name == "TaskCreate") return string_or_empty(input, "subject");
  if (name == "TaskUpdate") return "#" + string_or_empty(input, "taskId") + " " + string_or_empty(input, "status");
  if (name == "SendMessage") {
    std::string label = "\u2192 ";
    if (const auto to = input.member("to"))
      label += to->is_string() ? std::string(to->str()) : dump_compact(to->to_json());
    return label;
  }
  // Any other tool: the first string member in byte order of the keys.
  std::string label;
  if (input.is_object()) {
    input.each_member([&](std::string_view, const V& value) {
      if (!value.is_string()) return true;
      label = value.str();
      return false;
    });
  }
  return label;
}

}  // namespace tool_label_detail

// A one-line label of at most 90 characters for a tool call.
template <class V>
std::string tool_label(std::string_view name, const V& input) {
  std::string label = tool_label_detail::raw_label(name, input);
  std::replace(label.begin(), label.end(), '\n', ' ');
  return truncate_text(label, 90);
}

}  // namespace korvane
