#pragma once
// Reading what a page sends over the browser host's socket: the login message
// and requests. Pure functions of the text, shared with the fuzz targets.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/invocation.h"
#include "base/json.h"

namespace korvane::platform {

// Whether two secrets are equal, in a time that does not tell where they differ.
bool same_secret(std::string_view a, std::string_view b);

// The login: exactly {"token":"<token>"}, read strictly (one "token" key, no
// trailing text), the token compared in constant time.
bool is_login(std::string_view text, std::string_view token);

// A step of the page's mutual login: exactly {"<key>":"<64 lowercase hex>"}
// ("hello" with the page's nonce, "answer" with its proof), read as strictly as
// the login above; the hex text, or none.
std::optional<std::string> read_login_step(std::string_view text, std::string_view key);

struct BridgeRequest {
  json id;  // an integer
  std::string cmd;
  json args = json::object();
};

// A message that is not a request. With an id the caller answers
// {"id":…,"error":sentence}; without one it closes the socket with `error`.
struct BridgeMessageError {
  std::optional<json> id;
  std::string error;
};

// {"id":<integer>,"cmd":"<name>","args":{…}}: JSON (strict, at most
// kMaxJsonDepth deep) of an object with an integer `id` and a string `cmd`.
std::expected<BridgeRequest, BridgeMessageError> read_bridge_message(std::string_view text);

// The desktop host's message {"cmd":"<name>","args":{…}}: its answer goes back
// through the web view's own promise, so it carries no id. Read as strictly as a
// request; the error is the protocol error sentence.
struct PageCall {
  std::string cmd;
  json args = json::object();
};
std::expected<PageCall, std::string> read_page_call(std::string_view text);

// What a page may have been sent and not yet taken. A page still past it when
// more comes has stopped reading: its connection is closed (the desktop host
// starts its page afresh) rather than held in memory without end.
inline constexpr std::size_t kPageSendLimit = std::size_t{16} << 20;

// {"id":…,"ok":value} or {"id":…,"error":text} for an id of a request. The
// value is ordered, so a reply keeps the member order it was built with.
std::string bridge_reply_ok(const json& id, const ordered_json& value);
std::string bridge_reply_error(const json& id, const std::string& error);
// {"id":…,"ok":text} for JSON text a command wrote itself, taken as it stands:
// pieces around the written text, which is sent from where it lies, not copied.
RawJson bridge_reply_raw(const json& id, RawJson&& text);
// The same without an id, for the desktop host: {"ok":value} or {"error":text}.
std::string page_reply(const CommandResult& result);
std::string page_reply_raw(const RawResult& result);

}  // namespace korvane::platform
