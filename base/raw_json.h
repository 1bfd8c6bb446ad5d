#pragma once
// JSON text a command wrote itself, for answers too large to build as a value
// first: the text is written once, straight from the records (on several threads
// where they are independent), and the hosts send its pieces one after the other
// as they stand. A piece may be a slice of a text kept elsewhere (the turns a
// followed transcript keeps written), shared rather than copied.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class RawJson {
 public:
  struct Piece {
    std::shared_ptr<const void> owner;  // keeps `text` alive
    std::string_view text;
  };

  // Appends a piece of its own.
  void add(std::string text);
  // Appends `text`, a part of what `owner` keeps alive. `owner` may be empty
  // when the text is static or an earlier piece's owner keeps it alive.
  void add(std::shared_ptr<const void> owner, std::string_view text);

  const std::vector<Piece>& pieces() const { return pieces_; }
  std::size_t size() const { return size_; }
  // Appends every piece to `out`.
  void append_to(std::string& out) const;
  std::string joined() const;

 private:
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
};

}  // namespace korvane
