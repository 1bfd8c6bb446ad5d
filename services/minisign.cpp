#include "services/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/os_error.h"
#include "base/text.h"

namespace korvane {

namespace {

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return s;
}

std::optional<MinisignKey> key_from_line(std::string_view line) {
  auto raw = base64_decode(strip(line));
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  text = strip(text);
  if (text.empty()) return std::unexpected(std::string("this build has no update signing key"));
  if (auto key = key_from_line(text)) return *key;
  if (auto file = base64_decode(text)) {
    for (auto line : split_lines(*file)) {
      if (line.starts_with("untrusted comment:") || strip(line).empty()) continue;
      if (auto key = key_from_line(line)) return *key;
      break;
    }
  }
  return std::unexpected(std::string("the update signing key of this build is not a minisign public key"));
}

std::string key_id_text(const std::array<unsigned char, 8>& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += hex[*it >> 4];
    out += hex[*it & 15];
  }
  // As minisign prints it: without leading zeros.
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

std::expected<std::string, std::string> verify_minisign(const std::filesystem::path& file,
                                                        std::string_view signature_text, const MinisignKey& key) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library could not be set up"));
  const auto lines = split_lines(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: ")) {
    return std::unexpected(std::string("the update's signature is not in the minisign format"));
  }
  auto sig = base64_decode(strip(lines[1]));
  auto global = base64_decode(strip(lines[3]));
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("the update's signature is not in the minisign format"));
  }
  if (sig->compare(0, 2, "ED") != 0) {
    return std::unexpected(std::string("the update's signature is not of the prehashed kind that updates need"));
  }
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    std::array<unsigned char, 8> id{};
    std::memcpy(id.data(), sig->data() + 2, 8);
    return std::unexpected("the update was signed with another key (key id " + key_id_text(id) + ", expected " +
                           key_id_text(key.key_id) + ")");
  }
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  // The file's digest, read in pieces: an archive need not fit in memory.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("the update archive cannot be read: " + os_error_text(errno));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected("the update archive cannot be read: " + os_error_text(err));
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buf.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  if (crypto_sign_verify_detached(signature, digest, sizeof digest, key.public_key.data()) != 0) {
    return std::unexpected(std::string("the update archive does not match its signature"));
  }

  const std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
  std::string signed_text(sig->data() + 10, 64);
  signed_text.append(trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                  key.public_key.data()) != 0) {
    return std::unexpected(std::string("the trusted comment of the update's signature has been altered"));
  }
  return std::string(trusted);
}

}  // namespace korvane
