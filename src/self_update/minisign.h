// Checking minisign signatures (Ed25519, libsodium) of launcher updates.
//
// A public key is 42 bytes: the algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key,
// written as one Base64 line under an "untrusted comment:" line. A signature file holds an
// untrusted comment, a Base64 line of 74 bytes (the algorithm, the key id of the signing key,
// the 64-byte signature), a "trusted comment:" line and a Base64 global signature over the
// signature bytes followed by the trusted comment. The algorithm "ED" signs the BLAKE2b-512
// digest of the file (what minisign writes by default); the legacy "Ed" signs the file itself.
//
// Every function here is pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl::self_update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 digest; "Ed": over the bytes themselves
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads a public key given as the Base64 of the whole two-line key file (the form of the build
// setting), as the two-line text itself, or as its key line alone.
Result<PublicKey> parse_public_key(std::string_view text);

// Reads a signature given as the text of a ".minisig" file or as the Base64 of that text (the
// form an update manifest carries).
Result<Signature> parse_signature(std::string_view text);

// Checks that the signature was made by this key (key id first), over exactly these bytes, and
// that its trusted comment is the signer's. Fails with a text that says which check failed.
Status verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The values of the field name in a trusted comment: fields are separated by tabs or spaces
// and read "<name>:<value>" ("timestamp:1700000000\tfile:vantorel-launcher\tversion:0.6.0").
std::vector<std::string> trusted_comment_values(std::string_view comment, std::string_view name);

// The key id as minisign prints it: 16 uppercase hexadecimal digits of the little-endian number.
std::string key_id_text(const KeyId& id);

// Standard Base64 (with padding), as minisign writes it.
std::string base64_encode(std::string_view bytes);
// Strict standard Base64; surrounding whitespace is ignored.
Result<std::string> base64_decode(std::string_view text);

}  // namespace vl::self_update::minisign
