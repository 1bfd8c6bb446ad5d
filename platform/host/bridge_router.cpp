/*
 * Takes calls from pages and runs them either at once on the calling thread or in batches on the
 * event loop. handle() tries run_here first; what may not run there joins waiting_, which a single
 * posted run_waiting empties. run() then parts the "host:" operations, answered by run_host, from
 * commands, which go to the installed handler as an Invocation. waiting_, posted_ and on_loop_,
 * the count of calls per page queued or running on the loop, are shared between threads under
 * waiting_mutex_.
 */
#include "platform/host/bridge_router.h"

#include <utility>

namespace korvane::platform {

// opener, notifier and host_ops may be null; the operations that need them then answer with an
// error.
BridgeRouter::BridgeRouter(EventLoop& loop, PermissionTable permissions, AppInfo info, Emitter& events, Opener* opener,
                           Notifier* notifier, HostOperations* host_ops)
    : loop_(loop),
      permissions_(std::move(permissions)),
      info_(std::move(info)),
      events_(events),
      opener_(opener),
      notifier_(notifier),
      host_ops_(host_ops) {}

void BridgeRouter::set_command_handler(std::function<void(Invocation&&)> handler,
                                       std::function<bool(std::string_view)> any_thread) {
  commands_ = std::make_shared<std::function<void(Invocation &&)>>(std::move(handler));
  any_thread_ = std::move(any_thread);
  // Stored last: a thread that reads true in run_here also sees the two functions set above. It
  // reads them without a lock, so they must not be replaced while calls can arrive.
  ready_.store(true, std::memory_order_release);
}

bool BridgeRouter::run_here(BridgeCall& call) {
  // ready_ has to be tested first, as any_thread_ may still be being written until it is true.
  if (!ready_.load(std::memory_order_acquire) || !any_thread_ || loop_.on_loop_thread()) return false;
  if (!call.own_page || call.cmd.starts_with("host:") || !any_thread_(call.cmd)) return false;
  {
    // Behind a call of its page still waiting for the loop, or running there,
    // it waits its turn too: it may read what that call writes. Another page's
    // call is no earlier than this one for this page.
    std::lock_guard lock(waiting_mutex_);
    if (on_loop_.contains(call.page.get())) return false;
  }
  // The lock is released by now, so a long command does not hold up other callers. A call whose
  // page is gone is dropped without an answer, yet counts as handled.
  if (!(call.page && call.page->gone())) run(call);
  return true;
}

// Runs calls from the front and stops at the first that must wait, to keep their order. If the
// second of three needs the loop, the first runs here and the other two stay in calls for the
// queue.
bool BridgeRouter::run_here(std::vector<BridgeCall>& calls) {
  std::size_t ran = 0;
  while (ran < calls.size() && run_here(calls[ran])) ++ran;
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(ran));
  return calls.empty();
}

void BridgeRouter::handle(BridgeCall&& call) {
  if (run_here(call)) return;
  {
    std::lock_guard lock(waiting_mutex_);
    // Counted under the same lock that queues the call, so run_here cannot miss it in between.
    ++on_loop_[call.page.get()];
    waiting_.push_back(std::move(call));
    // The task already posted has not taken the queue yet and will find this call in it.
    if (posted_) return;
    posted_ = true;
  }
  loop_.post([this] { run_waiting(); });
}

void BridgeRouter::handle(std::vector<BridgeCall>&& calls) {
  if (run_here(calls)) return;
  {
    std::lock_guard lock(waiting_mutex_);
    // Done before the calls are moved, since a moved call no longer holds its page.
    for (const BridgeCall& call : calls) ++on_loop_[call.page.get()];
    if (waiting_.empty()) {
      waiting_.swap(calls);
    } else {
      for (BridgeCall& call : calls) waiting_.push_back(std::move(call));
    }
    if (posted_) return;
    posted_ = true;
  }
  loop_.post([this] { run_waiting(); });
}

void BridgeRouter::run_waiting() {
  std::vector<BridgeCall> calls;
  {
    std::lock_guard lock(waiting_mutex_);
    // Emptying the queue and clearing posted_ belong under one lock: a call that comes later finds
    // posted_ false and posts a new task.
    calls.swap(waiting_);
    posted_ = false;
  }
  for (BridgeCall& call : calls) {
    // Held until counted off: run() hands the page over.
    const std::shared_ptr<CallerPage> page = call.page;
    // Nobody is left to read the answer: the work is not done at all.
    if (!(page && page->gone())) run(call);
    // Locked only after run(), so a command may itself call handle(). The entry exists because
    // handle() counted the call; at zero it must go, since run_here asks only whether the page is
    // present.
    std::lock_guard lock(waiting_mutex_);
    if (auto it = on_loop_.find(page.get()); --it->second == 0) on_loop_.erase(it);
  }
}

void BridgeRouter::run(BridgeCall& call) {
  if (call.cmd.starts_with("host:")) {
    // Drops the five characters of "host:".
    run_host(call, call.cmd.substr(5));
    return;
  }
  if (!call.own_page) {
    call.reply(std::unexpected("Command " + call.cmd + " not allowed on window " + call.label));
    return;
  }
  if (!commands_) {
    call.reply(std::unexpected("Command " + call.cmd + " not found"));
    return;
  }
  // Everything is moved out of call, so it must not be used once the handler has it.
  Invocation inv;
  inv.command = std::move(call.cmd);
  inv.payload = std::move(call.args);
  inv.window_label = std::move(call.label);
  inv.reply = std::move(call.reply);
  inv.reply_raw = std::move(call.reply_raw);
  inv.page = std::move(call.page);
  (*commands_)(std::move(inv));
}

namespace {

// A missing key and a value that is not a string both give an empty string, which callers test for
// where the argument is required.
std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Desktop services answer later; the loop goes on meanwhile.
std::function<void(Result<void>)> answer_when_done(BridgeReply reply) {
  return [reply = std::move(reply)](Result<void> r) {
    reply(r ? CommandResult(json(nullptr)) : CommandResult(std::unexpected(r.error())));
  };
}

}  // namespace

void BridgeRouter::run_host(BridgeCall& call, const std::string& op) {
  // Comes before the operation is looked at, so one that goes on to host_ops_ has passed it too.
  if (auto ok = check_host_operation(permissions_, call.label, call.own_page, op); !ok) {
    call.reply(std::unexpected(ok.error()));
    return;
  }
  const json& args = call.args;
  if (op == "app_info") {
    call.reply(json{{"name", info_.name}, {"version", info_.version}, {"identifier", info_.identifier}});
  } else if (op == "emit") {
    const std::string name = text_arg(args, "event");
    // The hosts' own events are the hosts' to send; a page may not fake them.
    if (name.empty() || name.starts_with("host:")) {
      call.reply(std::unexpected("bad event name"));
      return;
    }
    const json payload = args.contains("payload") ? args["payload"] : json(nullptr);
    auto target = args.find("target");
    // A target that is not a string is ignored, and the event goes out without one.
    if (target != args.end() && target->is_string()) {
      events_.emit(name, payload, EventTarget::window(target->get<std::string>()));
    } else {
      events_.emit(name, payload);
    }
    call.reply(json(nullptr));
  } else if (op == "open_url") {
    const std::string url = text_arg(args, "url");
    if (auto ok = check_open_url(permissions_, url); !ok) {
      call.reply(std::unexpected(ok.error()));
      return;
    }
    if (!opener_) {
      call.reply(std::unexpected(std::string("no opener")));
      return;
    }
    // The reply is moved into the callback and must not be used here again; the answer may come
    // after this function has returned.
    opener_->open_url_async(url, answer_when_done(std::move(call.reply)));
  } else if (op == "reveal") {
    const std::string path = text_arg(args, "path");
    if (!opener_ || path.empty()) {
      call.reply(std::unexpected(std::string("no path to reveal")));
      return;
    }
    opener_->reveal_async(path, answer_when_done(std::move(call.reply)));
  } else if (op == "notify") {
    if (!notifier_) {
      call.reply(std::unexpected(std::string("no notifications")));
      return;
    }
    notifier_->notify_async({text_arg(args, "title"), text_arg(args, "body")}, answer_when_done(std::move(call.reply)));
  } else if (host_ops_) {
    // Takes the names not matched above, without their prefix, and hands over the duty to reply.
    host_ops_->call(op, call.label, args, std::move(call.reply));
  } else {
    call.reply(std::unexpected(op + " is not available here"));
  }
}

}  // namespace korvane::platform
