#include "platform/web/login_proof.h"

#include <sodium.h>

namespace korvane::platform {

std::string lower_hex(const unsigned char* bytes, std::size_t size) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

std::string hmac_sha256_hex(std::string_view key, std::string_view text) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return lower_hex(mac, sizeof mac);
}

namespace {

// The two sides sign different texts, so one side's proof is never the other's.
std::string proof(std::string_view who, std::string_view token, std::uint16_t port, std::string_view page_nonce,
                  std::string_view core_nonce) {
  std::string text(who);
  text += '\n';
  text += std::to_string(port);
  text += '\n';
  text += page_nonce;
  text += '\n';
  text += core_nonce;
  return hmac_sha256_hex(token, text);
}

}  // namespace

std::string core_proof(std::string_view token, std::uint16_t port, std::string_view page_nonce,
                       std::string_view core_nonce) {
  return proof("korvane core", token, port, page_nonce, core_nonce);
}

std::string page_proof(std::string_view token, std::uint16_t port, std::string_view page_nonce,
                       std::string_view core_nonce) {
  return proof("korvane page", token, port, page_nonce, core_nonce);
}

}  // namespace korvane::platform
