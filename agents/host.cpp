/*
 * Holds one process-wide AgentHost and lets it be replaced while other threads use it. Readers
 * copy the shared_ptr under the mutex and call the host's functions after the lock is released, so
 * a replaced host lives until its last reader lets go. The shorthands fetch the host anew on each
 * call, so two calls in a row may see different hosts.
 */
#include "agents/host.h"

#include <mutex>

#include "app/folders.h"
#include "app/locate_claude.h"

namespace korvane {
namespace {

std::mutex host_mutex;

// Hands out a reference to the shared pointer itself, so callers must hold host_mutex while they
// use it.
std::shared_ptr<const AgentHost>& host_slot() {
  static std::shared_ptr<const AgentHost> slot = std::make_shared<const AgentHost>(default_agent_host());
  return slot;
}

}  // namespace

AgentHost default_agent_host() {
  AgentHost host;
  host.claude_dir = [] { return claude_dir(); };
  host.data_dir = [] { return data_dir(); };
  host.login_shell_path = [] { return login_shell_path(); };
  host.find_claude = [] { return find_claude(); };
  // What a start from the user's terminal gets: a resume must find the gateway
  // variables the session's first start had.
  host.environment = [] { return with_login_shell_variables(Environment::current(), login_shell_environment()); };
  host.preview = [] { return is_preview(); };
  return host;
}

std::shared_ptr<const AgentHost> agent_host() {
  std::lock_guard lock(host_mutex);
  return host_slot();
}

void set_agent_host(AgentHost host) {
  // Allocated before the lock is taken, to keep the locked part short.
  auto next = std::make_shared<const AgentHost>(std::move(host));
  std::lock_guard lock(host_mutex);
  host_slot() = std::move(next);
}

std::filesystem::path host_claude_dir() { return agent_host()->claude_dir(); }
std::filesystem::path host_korvane_dir() { return host_claude_dir() / "korvane"; }
bool host_preview() { return agent_host()->preview(); }

std::vector<std::string> claude_variables_to_remove(const Environment& env) { return claude_env_to_remove(env); }

}  // namespace korvane
