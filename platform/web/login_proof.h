#pragma once
// The browser host's mutual login. The page never sends the run's token: it
// sends a nonce, the core answers with a nonce of its own and a proof that it
// holds the token, and only a page that checked that proof answers with its
// own. Each proof is an HMAC-SHA256 keyed with the token over both nonces and
// the port, so neither can be replayed on another connection, and one relayed
// from another port does not match the port the page connected to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::platform {

// Bytes as lowercase hex, as tokens, nonces and proofs are written.
std::string lower_hex(const unsigned char* bytes, std::size_t size);

// HMAC-SHA256 of `text` keyed with `key`, in lowercase hex.
std::string hmac_sha256_hex(std::string_view key, std::string_view text);

// What the core sends to show it holds the token.
std::string core_proof(std::string_view token, std::uint16_t port, std::string_view page_nonce,
                       std::string_view core_nonce);
// What the page sends back to show the same.
std::string page_proof(std::string_view token, std::uint16_t port, std::string_view page_nonce,
                       std::string_view core_nonce);

}  // namespace korvane::platform
