/*
 * Makes Ed25519 keys with libsodium and writes keys and signatures as minisign text. A key or
 * signature record is a two-letter tag, the 8 id bytes and the raw key or signature, joined before
 * one Base64 pass. Signing makes two signatures with the same secret key, the second covering the
 * first, and the setting and manifest forms put the finished text through Base64 once more.
 */
#include "minisign_signer.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace vl::test {

namespace {

// Repeated calls are fine: sodium_init answers 1 once the library is set up, and only a negative
// result is a failure.
void ensure_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Reads the id as a little-endian number, last byte first, so the bytes 01 00 00 00 00 00 00 00
// print as 0000000000000001.
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  std::uint64_t n = 0;
  for (std::size_t i = id.size(); i-- > 0;) n = (n << 8) | id[i];
  return fmt::format("{:016X}", n);
}

std::string bytes_of(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

std::string base64(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The length libsodium gives counts a closing NUL: 3 bytes need 5, of which 4 are text. The
  // resize below drops it, or the NUL would end up inside the lines built from this.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

MinisignKey MinisignKey::generate() {
  ensure_sodium();
  MinisignKey k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  randombytes_buf(k.key_id.data(), k.key_id.size());
  return k;
}

MinisignKey MinisignKey::with_other_secret() const {
  MinisignKey other = generate();
  other.key_id = key_id;
  return other;
}

std::string MinisignKey::public_key_line() const {
  return base64("Ed" + bytes_of(key_id.data(), key_id.size()) + bytes_of(public_key.data(), public_key.size()));
}

std::string MinisignKey::public_key_file() const {
  return fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_text(key_id), public_key_line());
}

std::string MinisignKey::public_key_setting() const { return base64(public_key_file()); }

std::string MinisignKey::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  ensure_sodium();
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key.data());
  }
  // The second signature covers the raw signature bytes followed by the comment's text, without
  // its "trusted comment: " label, so changing either one invalidates it.
  std::string global_input = bytes_of(sig.data(), sig.size()) + std::string(trusted_comment);
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), secret_key.data());
  // The tag names the scheme used above; the public key line carries "Ed" in both cases.
  const std::string sig_line = base64(std::string(prehashed ? "ED" : "Ed") + bytes_of(key_id.data(), key_id.size()) +
                                      bytes_of(sig.data(), sig.size()));
  return fmt::format("untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n", sig_line,
                     trusted_comment, base64(bytes_of(global.data(), global.size())));
}

std::string MinisignKey::sign_for_manifest(std::string_view data, bool prehashed, std::string_view version) const {
  return base64(
      sign(data, prehashed, fmt::format("timestamp:1700000000\tfile:vantorel-launcher\tversion:{}", version)));
}

}  // namespace vl::test
