#pragma once
// Tool-call labels, the bound on stored texts, and the task list kept from Claude
// Code's task tools (TodoWrite, TaskCreate, TaskUpdate).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "transcripts/turns.h"

namespace korvane {

// Trimmed of white space; more than `limit` characters keep the first `limit`
// followed by "…".
std::string truncate_text(std::string_view text, std::size_t limit);

// A one-line label of at most 90 characters for a tool call.
std::string tool_summary(std::string_view name, const json& input);

// Applies one tool_use item of an assistant record to the task list.
void track_tasks(TaskFields& fields, const std::optional<std::string>& at, std::string_view name, const std::string& id,
                 const json& input);

// Applies one tool_result of a user record: a pending TaskCreate becomes a task when
// the record names the task's id (its toolUseResult.task.id, when a string).
void complete_task_create(TaskFields& fields, const std::string& id, const std::optional<std::string>& task_id,
                          const std::optional<std::string>& at);

}  // namespace korvane
