#pragma once
// Reading what a page sends over the browser host's socket: the login message
// and requests. Pure functions of the text, shared with the fuzz targets.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace korvane::platform {

// The login: exactly {"token":"<token>"}, read strictly (one "token" key, no
// trailing text), the token compared in constant time.
bool is_login(std::string_view text, std::string_view token);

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

// {"id":…,"ok":value} or {"id":…,"error":text} for an id of a request. The
// value is ordered, so a reply keeps the member order it was built with.
std::string bridge_reply_ok(const json& id, const ordered_json& value);
std::string bridge_reply_error(const json& id, const std::string& error);

}  // namespace korvane::platform
