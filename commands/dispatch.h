#pragma once
// The one entry point of page commands. Hosts hand every invocation to
// `dispatch_or_reject`; the dispatch answers each exactly once.
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/invocation.h"
#include "commands/registry.h"

namespace korvane {

// True when `inv.command` is a declared command and it was started: a
// synchronous command has replied on return; an asynchronous one replies from a
// task on app.runtime's workers, or its blocking pool for Run::kBlocking. False for any other name, and `inv` is left
// untouched so the caller can still reject it.
bool dispatch_command(App& app, Invocation&& inv);
// The same with the declarations of `registry` (tests give their own bodies).
bool dispatch_command(App& app, Invocation&& inv, const CommandRegistry& registry);

// "Command <name> not found"
std::string not_found_text(std::string_view name);

// "<name> is not available yet": the answer of a declared command without a body.
std::string not_available_text(std::string_view name);

// "<name> could not start: <reason>": the answer of an asynchronous command when
// the system has no thread left for it.
std::string not_started_text(std::string_view name, std::string_view reason);
// Whether the command `name` may be dispatched on any thread: an asynchronous
// one, a synchronous one marked CommandSpec::any_thread, or the window list
// when the host's windows may be read from any thread (`windows_read_anywhere`).
bool runs_on_any_thread(std::string_view name, bool windows_read_anywhere);

// Called with every value a body answers (text answers read back), before it is
// sent; none by default. The command tests check each answer against its
// declared result with it (commands/answer_shapes.cpp).
using AnswerCheck = std::function<void(const CommandSpec& command, const ordered_json& answer)>;
void check_answers_with(AnswerCheck check);

// Dispatches `inv`, or rejects it with not_found_text when the name is unknown.
void dispatch_or_reject(App& app, Invocation&& inv);

// "state not managed for field `<parameter>` on command `<command>`. You must call
// `.manage()` before using this command"
std::string state_not_managed_text(std::string_view parameter, std::string_view command);

}  // namespace korvane
