#include "platform/menus.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvane::platform {
namespace {

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Sets the modifier named by `token`; false when it names none.
bool apply_modifier(const std::string& token, Accelerator& acc) {
  if (token == "cmdorctrl" || token == "commandorcontrol" || token == "cmdorcontrol" || token == "commandorctrl") {
    acc.primary = true;
  } else if (token == "cmd" || token == "command" || token == "super" || token == "meta") {
    acc.super = true;
  } else if (token == "ctrl" || token == "control") {
    acc.ctrl = true;
  } else if (token == "alt" || token == "option") {
    acc.alt = true;
  } else if (token == "shift") {
    acc.shift = true;
  } else {
    return false;
  }
  return true;
}

// The canonical key name, or empty when `token` names no key.
std::string key_name(std::string_view token) {
  if (token.size() == 1) {
    unsigned char c = static_cast<unsigned char>(token[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isgraph(c)) return std::string(token);
    return {};
  }
  std::string t = lower(token);
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f' &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    int n = std::stoi(t.substr(1));
    if (n >= 1 && n <= 24 && t[1] != '0') return "F" + std::to_string(n);
    return {};
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> names{{
      {"plus", "+"},         {"space", "Space"},       {"tab", "Tab"},    {"enter", "Enter"},
      {"return", "Enter"},   {"escape", "Escape"},     {"esc", "Escape"}, {"backspace", "Backspace"},
      {"delete", "Delete"},  {"insert", "Insert"},     {"home", "Home"},  {"end", "End"},
      {"pageup", "PageUp"},  {"pagedown", "PageDown"}, {"up", "Up"},      {"down", "Down"},
      {"left", "Left"},      {"right", "Right"},       {"arrowup", "Up"}, {"arrowdown", "Down"},
      {"arrowleft", "Left"},
  }};
  if (t == "arrowright") return "Right";
  for (const auto& [name, canonical] : names)
    if (t == name) return std::string(canonical);
  return {};
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  text = trim_ascii(text);
  if (text.empty()) return std::nullopt;
  // Split at "+"; a "+" right after a separator is the key itself ("Ctrl++").
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (text[i] == '+' && i > start)) {
      tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  Accelerator acc;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view tok = trim_ascii(tokens[i]);
    if (tok.empty()) return std::nullopt;
    bool last = i + 1 == tokens.size();
    if (!last) {
      if (!apply_modifier(lower(tok), acc)) return std::nullopt;
      continue;
    }
    if (apply_modifier(lower(tok), acc)) return std::nullopt;  // modifiers without a key
    acc.key = key_name(tok);
    if (acc.key.empty()) return std::nullopt;
  }
  return acc;
}

}  // namespace korvane::platform
