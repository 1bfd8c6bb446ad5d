// The bridge's reading of what a page sends: the login and every request, over
// the socket and from the desktop web view.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host/bridge_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)korvane::platform::is_login(text, std::string(64, 'a'));
  const auto read = korvane::platform::read_bridge_message(text);
  if (read) {
    // What a request carries is dumped again in replies and events.
    (void)korvane::platform::bridge_reply_ok(read->id, korvane::ordered_json(read->args));
  } else if (read.error().id) {
    (void)korvane::platform::bridge_reply_error(*read.error().id, read.error().error);
  }
  const auto call = korvane::platform::read_page_call(text);
  (void)korvane::platform::page_reply(call ? korvane::CommandResult(korvane::ordered_json(call->args))
                                           : korvane::CommandResult(std::unexpected(call.error())));
  return 0;
}
