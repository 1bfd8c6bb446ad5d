#include "base/raw_json.h"

namespace korvane {

void RawJson::add(std::string text) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  const std::string_view view(*owner);
  add(std::move(owner), view);
}

void RawJson::add(std::shared_ptr<const void> owner, std::string_view text) {
  if (text.empty()) return;
  size_ += text.size();
  pieces_.push_back({std::move(owner), text});
}

void RawJson::append_to(std::string& out) const {
  out.reserve(out.size() + size_);
  for (const Piece& piece : pieces_) out.append(piece.text);
}

std::string RawJson::joined() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace korvane
