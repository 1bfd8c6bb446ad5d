/*
 * Reads the text of a page's message into a request, a call or a login verdict, and writes the
 * replies. read_bridge_message tries the narrow read_page_form first; whatever that declines goes
 * to parse_strict as a whole, and when that fails too, TopLevelId looks through the text once more
 * for an id, so that the caller can answer instead of closing. read_call serves messages with and
 * without an id. Nothing here is kept between calls, so the functions may be used in any order.
 */
#include "platform/host/bridge_message.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/large_buffer.h"

namespace korvane::platform {

// Gathers the differing bits of all byte pairs in diff before judging, since leaving the loop at
// the first mismatch would make the time depend on its position. The length test also keeps b[i]
// in range.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

namespace {

// Picks the top-level "id" out of a message that does not parse as a whole,
// building nothing: the parser keeps its own small stack, so depth costs nothing.
class TopLevelId {
 public:
  // Empty until an id turns up at the top level; a later scalar id does not replace the first.
  std::optional<json> id;

  bool null() { return value(json(nullptr)); }
  bool boolean(bool v) { return value(json(v)); }
  bool number_integer(json::number_integer_t v) { return value(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return value(json(v)); }
  bool string(std::string& v) { return value(json(std::move(v))); }
  // Part of the SAX interface; JSON text has no binary values, so it is not reached from here.
  bool binary(json::binary_t&) { return value(json(nullptr)); }
  bool start_object(std::size_t) { return open(); }
  bool key(std::string& k) {
    // Depth 1 means a member of the outermost object: in {"cmd":"x","args":{"id":9}} the id is met
    // at depth 2 and passed over. Each key sets the flag anew, so it speaks only of the value that
    // follows.
    at_id_ = depth_ == 1 && k == "id";
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  // Returning false stops the parser but leaves id as it is, so the cut-off text {"id":2,"cmd":
  // still yields 2.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool open() {
    // Tested before depth_ goes up, because the container is itself the value of a key at depth 1.
    // Its contents are not kept; null takes their place.
    if (at_id_ && depth_ == 1) id = json(nullptr);  // an id that is an object or array
    at_id_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool value(json v) {
    if (at_id_ && depth_ == 1 && !id) id = std::move(v);
    at_id_ = false;
    return true;
  }
  std::size_t depth_ = 0;
  bool at_id_ = false;
};

// The `cmd` and `args` of a message that is an object.
std::expected<PageCall, std::string> read_call(json& msg) {
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string())
    return std::unexpected(std::string("protocol error: the cmd must be a string"));
  PageCall call;
  call.cmd = std::move(cmd->get_ref<std::string&>());
  if (auto args = msg.find("args"); args != msg.end()) call.args = std::move(*args);
  return call;
}

// Quotes, backslashes and non-ASCII bytes are left out, so a name made of these characters is the
// same raw as decoded and can be cut straight from the text.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.';
}

// The form the page writes, {"id":<integer>,"cmd":"<name>","args":<value>}
// with nothing else, read without building the envelope: only the arguments
// are parsed, as strictly and one level less deep. None for anything else
// (which the whole parse then reads, with the same result).
std::optional<BridgeRequest> read_page_form(std::string_view text) {
  constexpr std::string_view kId = "{\"id\":", kCmd = ",\"cmd\":\"", kArgs = "\",\"args\":";
  if (!text.starts_with(kId) || !text.ends_with('}')) return std::nullopt;
  std::size_t pos = kId.size();
  // In range: the text begins with kId and ends with a brace that is not part of kId, so at least
  // one more character follows.
  const bool negative = text[pos] == '-';
  if (negative) ++pos;
  const std::size_t digits = pos;
  // At most 18 digits: the value fits, and the whole parse gives the same kind.
  while (pos < text.size() && pos - digits < 18 && text[pos] >= '0' && text[pos] <= '9') ++pos;
  // A 19-digit id ends up here as well: the scan stops after 18 digits and the last one does not
  // match kCmd. An id like 01 is left for the whole parse to refuse.
  if (pos == digits || (pos - digits > 1 && text[digits] == '0') || text.substr(pos, kCmd.size()) != kCmd) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  std::from_chars(text.data() + digits, text.data() + pos, value);
  pos += kCmd.size();
  const std::size_t name = pos;
  while (pos < text.size() && is_name_char(text[pos])) ++pos;
  if (pos == name || text.substr(pos, kArgs.size()) != kArgs) return std::nullopt;
  BridgeRequest request;
  request.cmd = text.substr(name, pos - name);
  pos += kArgs.size();
  // All that lies between the args key and the last brace. Extra members land in it, as in
  // {},"more":1, which is no single JSON value, so the parse below fails and the whole parse
  // decides.
  const std::string_view args = text.substr(pos, text.size() - 1 - pos);
  // An empty object is already the default of request.args.
  if (args != "{}") {
    // The envelope is a level of its own: under a limit of 512, arguments may nest 511 deep.
    if (!json_nesting_within(args, kMaxJsonDepth - 1)) return std::nullopt;
    auto parsed = parse_strict(args);
    if (!parsed) return std::nullopt;
    request.args = std::move(*parsed);
  }
  // As the parser keeps them: unsigned unless negative.
  request.id = negative ? json(-value) : json(static_cast<std::uint64_t>(value));
  return request;
}

}  // namespace

bool is_login(std::string_view text, std::string_view token) {
  // Measured before parsing, so an oversized message costs no parse; trailing spaces count too.
  if (text.size() > 4096) return false;
  const auto msg = parse_strict(text);
  if (!msg || !msg->is_object() || msg->size() != 1) return false;
  const auto it = msg->find("token");
  return it != msg->end() && it->is_string() && same_secret(it->get_ref<const std::string&>(), token);
}

std::optional<std::string> read_login_step(std::string_view text, std::string_view key) {
  if (text.size() > 4096) return std::nullopt;
  const auto msg = parse_strict(text);
  if (!msg || !msg->is_object() || msg->size() != 1) return std::nullopt;
  const auto it = msg->find(key);
  if (it == msg->end() || !it->is_string()) return std::nullopt;
  const auto& value = it->get_ref<const std::string&>();
  // Upper case is refused rather than folded, so each value has just one accepted spelling.
  const bool hex = value.size() == 64 &&
                   std::ranges::all_of(value, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!hex) return std::nullopt;
  return value;
}

std::expected<BridgeRequest, BridgeMessageError> read_bridge_message(std::string_view text) {
  if (auto request = read_page_form(text)) return std::move(*request);
  auto msg = parse_strict(text);
  if (!msg) {
    TopLevelId sax;
    // The text is already refused, so the result of this pass is ignored and only sax.id counts.
    // Not being strict, it does not ask for the end of the text after the first value.
    json::sax_parse(text, &sax, json::input_format_t::json, /*strict=*/false);
    if (sax.id) return std::unexpected(BridgeMessageError{std::move(sax.id), "protocol error: " + msg.error()});
    return std::unexpected(BridgeMessageError{std::nullopt, "protocol error: " + msg.error()});
  }
  if (!msg->is_object()) return std::unexpected(BridgeMessageError{std::nullopt, "protocol error: not an object"});
  auto id = msg->find("id");
  if (id == msg->end()) return std::unexpected(BridgeMessageError{std::nullopt, "protocol error: no id"});
  // True for unsigned numbers as well, which is how the parser stores ids without a minus sign.
  if (!id->is_number_integer()) {
    return std::unexpected(BridgeMessageError{*id, "protocol error: the id must be an integer"});
  }
  // The id is moved only after this, since the error path still needs it; read_call removes no
  // member, so the iterator stays valid.
  auto call = read_call(*msg);
  if (!call) return std::unexpected(BridgeMessageError{*id, std::move(call.error())});
  BridgeRequest request;
  request.id = std::move(*id);
  request.cmd = std::move(call->cmd);
  request.args = std::move(call->args);
  return request;
}

std::expected<PageCall, std::string> read_page_call(std::string_view text) {
  auto msg = parse_strict(text);
  if (!msg) return std::unexpected("protocol error: " + msg.error());
  if (!msg->is_object()) return std::unexpected(std::string("protocol error: not an object"));
  return read_call(*msg);
}

namespace {

// {"id":<id>,"<key>": with the id written as dump_compact writes it.
std::string reply_head(const json& id, std::string_view key) {
  std::string out = "{\"id\":";
  append_compact(out, id);
  out += ",\"";
  // Written without escaping, so key must be plain text, as the callers' "ok" and "error" are.
  out += key;
  out += "\":";
  return out;
}

}  // namespace

std::string bridge_reply_ok(const json& id, const ordered_json& value) {
  std::string out = reply_head(id, "ok");
  append_compact(out, value);
  out += '}';
  return out;
}

std::string bridge_reply_error(const json& id, const std::string& error) {
  std::string out = reply_head(id, "error");
  // Going through json escapes quotes and control characters in the sentence.
  out += dump_compact(json(error));
  out += '}';
  return out;
}

RawJson bridge_reply_raw(const json& id, RawJson&& text) {
  RawJson out;
  out.add(reply_head(id, "ok"));
  // Each piece is passed on with its owner. The closing brace below is a literal that lasts as
  // long as the program, hence its null owner.
  for (const RawJson::Piece& piece : text.pieces()) out.add(piece.owner, piece.text);
  out.add(nullptr, "}");
  return out;
}

std::string page_reply_raw(const RawResult& result) {
  if (!result) return page_reply(CommandResult(std::unexpected(result.error())));
  std::string out;
  // Seven is the wrapping: six characters before the value and one brace after it, so the appends
  // below need no second allocation.
  out.reserve(result->size() + 7);
  // Belongs between reserve and the first append, when the buffer has its final address but has
  // not been filled.
  advise_huge_pages(out.data(), out.capacity());
  out += "{\"ok\":";
  result->append_to(out);
  out += '}';
  return out;
}

std::string page_reply(const CommandResult& result) {
  if (!result) return "{\"error\":" + dump_compact(json(result.error())) + "}";
  return "{\"ok\":" + dump_compact(*result) + "}";
}

}  // namespace korvane::platform
