#pragma once
// The bridge's routing, shared by both hosts: a call from a page is either one of
// the hosts' own operations ("host:<op>", checked against the window permission
// table) or an application command, handed to the command dispatch on the event
// loop. Replies go back through the call's own reply function, exactly once.
#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/invocation.h"
#include "base/json.h"
#include "config/permissions.h"
#include "platform/event_loop.h"
#include "platform/events.h"
#include "platform/notifications.h"
#include "platform/opener.h"

namespace korvane::platform {

using BridgeReply = std::function<void(CommandResult)>;

struct BridgeCall {
  std::string label;     // the calling window
  bool own_page = true;  // the window shows our own page
  std::string cmd;
  json args = json::object();
  BridgeReply reply;
  // Sends JSON text a command wrote itself as it stands (see base/raw_json.h).
  std::function<void(RawResult)> reply_raw;
  // The calling page; once it has gone, the call is dropped before it runs.
  std::shared_ptr<CallerPage> page;
};

// The operations only a host can do (window title and drag, dialogs, ...). Runs
// on the event-loop thread; answers through `reply`, now or later.
class HostOperations {
 public:
  virtual ~HostOperations() = default;
  virtual void call(const std::string& op, const std::string& label, const json& args, BridgeReply reply) = 0;
};

struct AppInfo {
  std::string name, version, identifier;
};

class BridgeRouter {
 public:
  BridgeRouter(EventLoop& loop, PermissionTable permissions, AppInfo info, Emitter& events, Opener* opener,
               Notifier* notifier, HostOperations* host_ops);

  // The application's commands; called on the event-loop thread, or for the
  // commands `any_thread` names, on the thread that hands their call over.
  // Set once, before calls come.
  void set_command_handler(std::function<void(Invocation&&)> handler,
                           std::function<bool(std::string_view)> any_thread = {});
  // From any thread; the work runs on the event loop. Calls that arrive while
  // earlier ones wait are handed over together, in order, in one post. A call
  // of an `any_thread` command that finds no call of its page waiting runs at
  // once instead: its answer may then pass the answers of other pages' calls
  // still running on the loop.
  void handle(BridgeCall&& call);
  // The same for calls read together, handed over in one go.
  void handle(std::vector<BridgeCall>&& calls);
  // Runs `call` at once on this thread (not the loop's) when its command may
  // run here and no call of its page handed to the loop before it is still
  // waiting or running there: true once it has run
  // (or was dropped, its page gone). False leaves the call untouched.
  bool run_here(BridgeCall& call);

 private:
  void run_waiting();
  // Runs the leading calls that may run here while nothing waits; false when
  // calls are left for the loop.
  bool run_here(std::vector<BridgeCall>& calls);
  void run(BridgeCall& call);
  void run_host(BridgeCall& call, const std::string& op);

  EventLoop& loop_;
  PermissionTable permissions_;
  AppInfo info_;
  Emitter& events_;
  Opener* opener_;
  Notifier* notifier_;
  HostOperations* host_ops_;
  std::shared_ptr<std::function<void(Invocation&&)>> commands_;
  std::function<bool(std::string_view)> any_thread_;
  std::atomic<bool> ready_{false};  // commands_ and any_thread_ are set

  std::mutex waiting_mutex_;
  std::vector<BridgeCall> waiting_;
  // Calls handed to the loop and not yet run there, by calling page (none: a
  // call that names no page).
  std::map<const CallerPage*, std::size_t> on_loop_;
  bool posted_ = false;
};

}  // namespace korvane::platform
