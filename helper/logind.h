// What the daemon asks of logind on the system bus. Every call opens its own
// short-lived connection with a short method time-out, so a stalled bus costs
// one request at most and never the lease watch for long.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace helper {

// Takes a block inhibitor for sleep and the lid switch. Returns its file
// descriptor (close-on-exec); the inhibitor lasts until it is closed.
// Nullopt with `error` set when logind refuses or cannot be reached.
std::optional<int> take_sleep_inhibitor(std::string& error);

// Whether any block-mode inhibitor of sleep is in force, whoever holds it.
// False when logind cannot be asked.
bool sleep_blocked();

// The user of the active session on seat0; nullopt when there is none or
// logind cannot be asked.
std::optional<uid_t> console_uid();

}  // namespace helper
