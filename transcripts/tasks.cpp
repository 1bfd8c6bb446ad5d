#include "transcripts/tasks.h"

#include <algorithm>

#include "base/json_access.h"
#include "base/text.h"
#include "transcripts/tool_label.h"

namespace korvane {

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
    if (static_cast<unsigned char>(text[pos]) < 0x80)
      ++pos;  // plain ASCII: one byte, one character
    else
      next_char(text, pos);
  }
  const std::string_view head = text.substr(start, pos - start);
  for (std::size_t more = pos; more < text.size();) {
    if (!is_white_space(next_char(text, more))) return std::string(head) + "\u2026";
  }
  return trim_end(head);
}

std::string tool_summary(std::string_view name, const json& input) { return tool_label(name, JsonView(input)); }

void track_tasks(TaskFields& fields, const std::optional<std::string>& at, std::string_view name, const std::string& id,
                 const json& input) {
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
      const auto task =
          std::find_if(fields.tasks.begin(), fields.tasks.end(), [&](const TaskItem& t) { return t.id == *task_id; });
      if (task != fields.tasks.end()) {
        if (status) task->status = *status;
        if (const std::string* subject = string_member(input, "subject")) task->subject = *subject;
        if (const std::string* active = string_member(input, "activeForm")) task->active_form = *active;
      }
    }
    fields.tasks_at = at;
  }
}

void complete_task_create(TaskFields& fields, const std::string& id, const std::optional<std::string>& task_id,
                          const std::optional<std::string>& at) {
  const auto pending = fields.pending_creates.find(id);
  if (pending == fields.pending_creates.end()) return;
  const json input = std::move(pending->second);
  fields.pending_creates.erase(pending);
  if (!task_id) return;
  TaskItem item;
  item.id = *task_id;
  item.subject = member_or_empty(input, "subject");
  item.status = "pending";
  if (const std::string* active = string_member(input, "activeForm")) item.active_form = *active;
  fields.tasks.push_back(std::move(item));
  fields.tasks_at = at;
}

}  // namespace korvane
