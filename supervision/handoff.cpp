#include "supervision/handoff.h"

#include <fstream>
#include <iterator>

#include "base/text.h"

namespace korvane {
namespace {

using Fail = std::unexpected<std::string>;

std::expected<std::string, std::string> as_text(const json& value, const char* field) {
  if (!value.is_string()) return Fail(std::string("invalid type for `") + field + "`: " + describe_json_value(value));
  return value.get<std::string>();
}

std::expected<std::uint64_t, std::string> as_u64(const json& value, const char* field) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return Fail(std::string("invalid value for `") + field + "`: " + describe_json_value(value));
}

std::expected<std::optional<std::string>, std::string> as_optional_text(const json& value, const char* field) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = as_text(value, field);
  if (!text) return Fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

constexpr const char* kFields[] = {"sessionId", "name", "cwd", "requestedAt", "state", "error", "from"};
constexpr std::size_t kRequired = 5;

// Fills member `index` (in kFields order) of `out` from `value`.
std::expected<void, std::string> set_field(Handoff& out, std::size_t index, const json& value) {
  const char* field = kFields[index];
  if (index == 3) {
    auto ms = as_u64(value, field);
    if (!ms) return Fail(ms.error());
    out.requested_at = *ms;
    return {};
  }
  if (index == 5) {
    auto error = as_optional_text(value, field);
    if (!error) return Fail(error.error());
    out.error = std::move(*error);
    return {};
  }
  static constexpr std::string Handoff::*kTextMembers[] = {
      &Handoff::session_id, &Handoff::name, &Handoff::cwd, nullptr, &Handoff::state, nullptr, &Handoff::from};
  auto text = as_text(value, field);
  if (!text) return Fail(text.error());
  out.*kTextMembers[index] = std::move(*text);
  return {};
}

std::expected<Handoff, std::string> parse_record(const json& value) {
  Handoff out;
  if (value.is_array()) {
    if (value.size() < kRequired || value.size() > std::size(kFields)) {
      return Fail("invalid length " + std::to_string(value.size()) + " for a handoff record");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto ok = set_field(out, i, value[i]); !ok) return Fail(ok.error());
    }
    return out;
  }
  if (!value.is_object()) return Fail("invalid type for a handoff record: " + describe_json_value(value));
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    auto it = value.find(kFields[i]);
    if (it == value.end()) {
      if (i < kRequired) return Fail(std::string("missing field `") + kFields[i] + "`");
      continue;
    }
    if (auto ok = set_field(out, i, *it); !ok) return Fail(ok.error());
  }
  return out;
}

}  // namespace

ordered_json handoff_to_json(const Handoff& handoff) {
  ordered_json out = ordered_json::object();
  out["sessionId"] = handoff.session_id;
  out["name"] = handoff.name;
  out["cwd"] = handoff.cwd;
  out["requestedAt"] = handoff.requested_at;
  out["state"] = handoff.state;
  if (handoff.error) out["error"] = *handoff.error;
  out["from"] = handoff.from;
  return out;
}

ordered_json serialize_handoffs(const std::vector<Handoff>& list) {
  ordered_json out = ordered_json::array();
  for (const Handoff& handoff : list) out.push_back(handoff_to_json(handoff));
  return out;
}

std::expected<std::vector<Handoff>, std::string> parse_handoffs(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return Fail(value.error());
  if (!value->is_array()) return Fail("invalid type for the handoff list: " + describe_json_value(*value));
  std::vector<Handoff> list;
  for (const json& item : *value) {
    auto record = parse_record(item);
    if (!record) return Fail(record.error());
    list.push_back(std::move(*record));
  }
  return list;
}

std::vector<Handoff> load_handoffs(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return {};
  auto list = parse_handoffs(text);
  if (!list) return {};
  for (Handoff& handoff : *list) {
    if (handoff.state == "resuming") {
      handoff.state = "error";
      handoff.error = kClosedWhileResuming;
    }
  }
  return std::move(*list);
}

}  // namespace korvane
