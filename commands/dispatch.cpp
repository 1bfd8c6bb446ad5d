#include "commands/dispatch.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <mutex>

#include "commands/arguments.h"

namespace korvane {
namespace {

// Reads the arguments and states in declaration order into the body's call. The
// first failure stops the command before its body runs.
std::expected<CommandCall, std::string> prepare_call(App& app, const CommandSpec& cmd, Invocation& inv) {
  std::vector<ArgValue> args;
  args.reserve(cmd.args.size());
  for (const ArgSpec& arg : cmd.args) {
    auto value = read_arg(ArgItem{cmd.name, arg.key, inv}, arg.type);
    if (!value) return std::unexpected(std::move(value.error()));
    args.push_back(std::move(*value));
  }
  CommandCall::States states;
  for (const StateParam& param : cmd.states) {
    auto state = param.find(app.states);
    if (!state) return std::unexpected(state_not_managed_text(param.name, cmd.name));
    states.emplace_back(param.type, std::move(state));
  }
  if (!cmd.body && !cmd.raw_body) return std::unexpected(not_available_text(cmd.name));
  CommandCall call(app, cmd.name, inv.window_label, cmd.args, std::move(args), std::move(states));
  call.bind(inv);
  return call;
}

template <class Result, class F>
Result run_body(F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    // A body fault must still answer, or the page's call would wait for ever.
    return std::unexpected(std::string(e.what()));
  }
}

// Written text for a caller that takes values only (tools, tests): read back.
CommandResult as_value(RawResult result) {
  if (!result) return std::unexpected(std::move(result.error()));
  auto value = parse_strict_ordered(result->joined());
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

std::mutex answer_check_mutex;
AnswerCheck answer_check;

AnswerCheck current_answer_check() {
  std::lock_guard lock(answer_check_mutex);
  return answer_check;
}

void reply_raw(const CommandSpec& cmd, Invocation& inv, RawResult result, const AnswerCheck& check) {
  if (check && result) {
    if (auto value = parse_strict_ordered(result->joined())) check(cmd, *value);
  }
  if (inv.reply_raw) {
    inv.reply_raw(std::move(result));
  } else if (inv.reply) {
    inv.reply(as_value(std::move(result)));
  }
}

void run_and_reply(App& app, const CommandSpec& cmd, Invocation& inv) {
  auto call = prepare_call(app, cmd, inv);
  const AnswerCheck check = current_answer_check();
  if (cmd.raw_body && call) {
    reply_raw(cmd, inv, run_body<RawResult>([&] { return cmd.raw_body(*call); }), check);
    return;
  }
  CommandResult result = call ? run_body<CommandResult>([&] { return cmd.body(*call); })
                              : CommandResult(std::unexpected(std::move(call.error())));
  if (check && call && result) check(cmd, *result);
  if (inv.reply) inv.reply(std::move(result));
}

}  // namespace

void check_answers_with(AnswerCheck check) {
  std::lock_guard lock(answer_check_mutex);
  answer_check = std::move(check);
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string not_available_text(std::string_view name) { return fmt::format("{} is not available yet", name); }

std::string not_started_text(std::string_view name, std::string_view reason) {
  return fmt::format("{} could not start: {}", name, reason);
}

std::string state_not_managed_text(std::string_view parameter, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
      parameter, command);
}

bool dispatch_command(App& app, Invocation&& inv) { return dispatch_command(app, std::move(inv), command_registry()); }

bool dispatch_command(App& app, Invocation&& inv, const CommandRegistry& registry) {
  const CommandSpec* cmd = registry.find(inv.command);
  if (cmd == nullptr) return false;
  if (cmd->run == Run::kSync || app.runtime == nullptr) {
    // Without a runtime (tools, some tests) an asynchronous command runs inline
    // rather than not at all.
    run_and_reply(app, *cmd, inv);
    return true;
  }
  if (cmd->held_raw_body) {
    // Answered here from what is held when it can be: no hand-over to a worker.
    if (auto call = prepare_call(app, *cmd, inv)) {
      auto held = run_body<std::optional<RawResult>>([&] { return cmd->held_raw_body(*call); });
      if (held) {
        reply_raw(*cmd, inv, std::move(*held), current_answer_check());
        return true;
      }
    }
  }
  // The task owns the invocation and a copy of the declaration, so neither the
  // caller nor the registry has to outlive it. Nothing waits for the task.
  auto owned = std::make_shared<Invocation>(std::move(inv));
  auto declared = std::make_shared<const CommandSpec>(*cmd);
  auto task = [&app, declared, owned] {
    // A page that went while the call waited for a worker gets no work done.
    if (owned->caller_gone()) return;
    run_and_reply(app, *declared, *owned);
  };
  auto started = cmd->run == Run::kBlocking ? app.runtime->run_blocking(task) : app.runtime->spawn(task);
  if (!started && owned->reply) owned->reply(std::unexpected(not_started_text(cmd->name, started.error())));
  return true;
}

bool runs_on_any_thread(std::string_view name, bool windows_read_anywhere) {
  const CommandSpec* cmd = command_registry().find(name);
  if (cmd == nullptr) return false;
  // An asynchronous command's dispatch only hands the call to a worker: going
  // through the event loop first would add a hop and a wait behind its work.
  if (cmd->run != Run::kSync || cmd->any_thread) return true;
  // The window list reads the window registries (under their locks) and the
  // host's windows, which some hosts keep readable from any thread.
  return windows_read_anywhere && name == "window_list";
}

void dispatch_or_reject(App& app, Invocation&& inv) {
  if (dispatch_command(app, std::move(inv))) return;
  if (inv.reply) inv.reply(std::unexpected(not_found_text(inv.command)));
}

}  // namespace korvane
