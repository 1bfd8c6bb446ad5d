#pragma once
// A read-only view of a parsed JSON value, read as outside JSON is (see
// json_access.h): a member that is missing or of another kind reads as none, and
// of repeated keys the last one counts. The transcript reading is written once
// over such views, and runs both on the JSON library's values and on the fast
// parser's documents, which it reads without copying them.
//
// A view type V offers: is_object, is_array, is_string, is_true (the boolean
// true), str (the text of a string), member(key) -> std::optional<V>,
// members(keys) -> std::array<std::optional<V>, N> (several at once),
// each(f) over the items of an array and each_member(f) over the members of an
// object in byte order of their keys, each key once (both stop when f returns
// false, and return whether they went through), and to_json.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace korvane {

class JsonView {
 public:
  explicit JsonView(const json& value) : value_(&value) {}
  bool is_object() const { return value_->is_object(); }
  bool is_array() const { return value_->is_array(); }
  bool is_string() const { return value_->is_string(); }
  bool is_true() const { return value_->is_boolean() && value_->get<bool>(); }
  std::string_view str() const { return value_->get_ref<const std::string&>(); }
  std::optional<JsonView> member(std::string_view key) const {
    if (!value_->is_object()) return std::nullopt;
    const auto it = value_->find(key);
    if (it == value_->end()) return std::nullopt;
    return JsonView(*it);
  }
  template <std::size_t N>
  std::array<std::optional<JsonView>, N> members(const std::array<std::string_view, N>& keys) const {
    std::array<std::optional<JsonView>, N> found;
    for (std::size_t i = 0; i < N; ++i) found[i] = member(keys[i]);
    return found;
  }
  template <class F>
  bool each(F&& f) const {
    for (const json& item : *value_) {
      if (!f(JsonView(item))) return false;
    }
    return true;
  }
  template <class F>
  bool each_member(F&& f) const {
    for (const auto& [key, value] : value_->items()) {
      if (!f(std::string_view(key), JsonView(value))) return false;
    }
    return true;
  }
  const json& to_json() const { return *value_; }

 private:
  const json* value_;
};

// The text of a value that is a string.
template <class V>
std::optional<std::string_view> text_of(const std::optional<V>& value) {
  if (value && value->is_string()) return value->str();
  return std::nullopt;
}

// Whether a value is the boolean true.
template <class V>
bool is_true(const std::optional<V>& value) {
  return value && value->is_true();
}

// The text of member `key` when it is a string.
template <class V>
std::optional<std::string_view> string_at(const V& value, std::string_view key) {
  const std::optional<V> m = value.member(key);
  if (m && m->is_string()) return m->str();
  return std::nullopt;
}

template <class V>
std::string string_or_empty(const V& value, std::string_view key) {
  return std::string(string_at(value, key).value_or(std::string_view()));
}

// True only for a member that is the boolean true.
template <class V>
bool true_at(const V& value, std::string_view key) {
  const std::optional<V> m = value.member(key);
  return m && m->is_true();
}

}  // namespace korvane
