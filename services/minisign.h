#pragma once
// Verification of minisign signatures (prehashed form): the signature over the
// file's BLAKE2b-512 digest, the key id it names, and the global signature over
// the signature and its trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Accepts the key line of a public-key file ("RW…"), or the Base64 of the whole
// public-key file (its two lines).
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// The key id as minisign prints it (upper-case hex, most significant digit first,
// no leading zeros).
std::string key_id_text(const std::array<unsigned char, 8>& id);

// Checks `file` against the text of a signature file. On success gives the
// trusted comment.
std::expected<std::string, std::string> verify_minisign(const std::filesystem::path& file,
                                                        std::string_view signature_text, const MinisignKey& key);

}  // namespace korvane
