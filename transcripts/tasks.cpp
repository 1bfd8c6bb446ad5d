#include "transcripts/tasks.h"

#include <algorithm>

#include "base/text.h"
#include "base/json_access.h"

namespace korvane {
namespace {

constexpr std::size_t kSummaryLimit = 90;

// The last two components of a path ("/a/b/c.txt" -> "b/c.txt", "/x" -> "/x").
std::string short_path(std::string_view path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string_view::npos || last == 0) return std::string(path);
  const std::size_t before = path.rfind('/', last - 1);
  if (before == std::string_view::npos) return std::string(path);
  return std::string(path.substr(before + 1));
}

std::string raw_label(std::string_view name, const json& input) {
  if (name == "Bash") {
    const std::string* description = string_member(input, "description");
    if (description && !description->empty()) return *description;
    return member_or_empty(input, "command");
  }
  if (name == "Read" || name == "Edit" || name == "Write" || name == "NotebookEdit") {
    const std::string* file = string_member(input, "file_path");
    return file ? short_path(*file) : std::string();
  }
  if (name == "Grep" || name == "Glob") return member_or_empty(input, "pattern");
  if (name == "Task" || name == "Agent") return member_or_empty(input, "description");
  if (name == "WebFetch") return member_or_empty(input, "url");
  if (name == "WebSearch") return member_or_empty(input, "query");
  if (name == "Skill") return member_or_empty(input, "skill");
  if (name == "TaskCreate") return member_or_empty(input, "subject");
  if (name == "TaskUpdate") {
    return "#" + member_or_empty(input, "taskId") + " " + member_or_empty(input, "status");
  }
  if (name == "SendMessage") {
    std::string label = "\u2192 ";
    if (input.is_object()) {
      const auto to = input.find("to");
      if (to != input.end()) label += to->is_string() ? to->get<std::string>() : dump_compact(*to);
    }
    return label;
  }
  // Any other tool: the first string member by name (json keeps keys sorted by byte).
  if (input.is_object()) {
    for (const auto& [key, value] : input.items()) {
      if (value.is_string()) return value.get<std::string>();
    }
  }
  return {};
}

}  // namespace

std::string truncate_text(std::string_view text, std::size_t limit) {
  // Works in one pass over at most `limit` characters plus the white space after
  // them, so a large tool result costs no more than a small one.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white_space(next_char(text, next))) break;
    start = next;
  }
  std::size_t pos = start;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) ++pos;  // plain ASCII: one byte, one character
    else next_char(text, pos);
  }
  const std::string_view head = text.substr(start, pos - start);
  for (std::size_t more = pos; more < text.size();) {
    if (!is_white_space(next_char(text, more))) return std::string(head) + "\u2026";
  }
  return trim_end(head);
}

std::string tool_summary(std::string_view name, const json& input) {
  std::string label = raw_label(name, input);
  std::replace(label.begin(), label.end(), '\n', ' ');
  return truncate_text(label, kSummaryLimit);
}

void track_tasks(TaskFields& fields, const std::optional<std::string>& at, std::string_view name,
                 const std::string& id, const json& input) {
  if (name == "TodoWrite") {
    std::vector<TaskItem> tasks;
    if (input.is_object()) {
      const auto todos = input.find("todos");
      if (todos != input.end() && todos->is_array()) {
        std::size_t position = 0;
        for (const json& todo : *todos) {
          TaskItem item;
          item.id = "todo-" + std::to_string(position++);
          item.subject = member_or_empty(todo, "content");
          const std::string* status = string_member(todo, "status");
          item.status = status ? *status : "pending";
          if (const std::string* active = string_member(todo, "activeForm")) item.active_form = *active;
          tasks.push_back(std::move(item));
        }
      }
    }
    fields.tasks = std::move(tasks);
    fields.tasks_at = at;
  } else if (name == "TaskCreate") {
    fields.pending_creates[id] = input;
  } else if (name == "TaskUpdate") {
    const std::string* task_id = string_member(input, "taskId");
    if (!task_id) return;
    const std::string* status = string_member(input, "status");
    if (status && *status == "deleted") {
      std::erase_if(fields.tasks, [&](const TaskItem& task) { return task.id == *task_id; });
    } else {
      const auto task = std::find_if(fields.tasks.begin(), fields.tasks.end(),
                                     [&](const TaskItem& t) { return t.id == *task_id; });
      if (task != fields.tasks.end()) {
        if (status) task->status = *status;
        if (const std::string* subject = string_member(input, "subject")) task->subject = *subject;
        if (const std::string* active = string_member(input, "activeForm")) task->active_form = *active;
      }
    }
    fields.tasks_at = at;
  }
}

void complete_task_create(TaskFields& fields, const std::string& id, const json& record,
                          const std::optional<std::string>& at) {
  const auto pending = fields.pending_creates.find(id);
  if (pending == fields.pending_creates.end()) return;
  const json input = std::move(pending->second);
  fields.pending_creates.erase(pending);
  const json* task_id = member_at(record, {"toolUseResult", "task", "id"});
  if (!task_id || !task_id->is_string()) return;
  TaskItem item;
  item.id = task_id->get<std::string>();
  item.subject = member_or_empty(input, "subject");
  item.status = "pending";
  if (const std::string* active = string_member(input, "activeForm")) item.active_form = *active;
  fields.tasks.push_back(std::move(item));
  fields.tasks_at = at;
}

}  // namespace korvane
