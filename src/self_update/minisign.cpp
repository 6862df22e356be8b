/*
 * Turns minisign keys and signatures from text into fixed-size records and checks file bytes
 * against them with libsodium. The two parse functions accept several written forms, reduce each
 * to plain lines and hand these to the file-local readers, which check every length before copying
 * bytes out. verify then takes both records and tests key id, file signature and trusted comment
 * in that order. A caller may read the trusted comment straight after parsing, but it is proven to
 * be the signer's only once verify succeeds.
 */
#include "self_update/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vl::self_update::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm mark, key id and key: 42 bytes. The signature line has the same first two parts and 64
// more bytes, 74 in all, so the fixed offsets 2 and 10 serve both.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

// sodium_init answers 0 on first success, 1 when already initialised and -1 on failure, hence the
// >= 0. The static local runs it once even with several threads arriving together, and a failure
// is remembered for the life of the process.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The lines of a text, each without its line end ("\n" or "\r\n").
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty last line, because nothing is left after it: "a\nb\n" gives two
  // lines, while "a\n\nb" gives three.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Result<PublicKey> key_from_line(std::string_view line) {
  auto raw = base64_decode(line);
  if (!raw) return fail("invalid minisign public key: the key line is not Base64");
  // This exact length is what keeps the two fixed-offset copies below inside the decoded bytes.
  if (raw->size() != kPublicKeyBytes) {
    return fail(
        fmt::format("invalid minisign public key: {} bytes where {} were expected", raw->size(), kPublicKeyBytes));
  }
  if (raw->compare(0, 2, "Ed") != 0) return fail("invalid minisign public key: unsupported signature algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// Trimming the whole text first keeps blank lines around the file out of the count, which must be
// exactly two.
Result<PublicKey> key_from_file_text(std::string_view text) {
  auto lines = split_lines(trim(text));
  if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) {
    return fail("invalid minisign public key: expected an untrusted comment line and a key line");
  }
  return key_from_line(trim(lines[1]));
}

Result<Signature> signature_from_file_text(std::string_view text) {
  // Text decoded from Base64 arrives here untrimmed, so its trailing blank lines are dropped
  // before the count; blank lines between the four still make it fail.
  auto lines = split_lines(text);
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() != 4) return fail("invalid minisign signature: expected four lines");
  if (!starts_with(lines[0], kUntrustedPrefix)) {
    return fail("invalid minisign signature: the first line is not an untrusted comment");
  }
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != kSignatureBytes) {
    return fail("invalid minisign signature: the signature line is malformed");
  }
  Signature sig;
  // The letter case of the second byte alone decides what verify feeds to the signature check: the
  // digest or the file itself.
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else {
    return fail("invalid minisign signature: unsupported signature algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  if (!starts_with(lines[2], kTrustedPrefix)) {
    return fail("invalid minisign signature: the third line is not a trusted comment");
  }
  // Kept byte for byte after the prefix, without trimming, since the global signature covers this
  // exact text and a lost space would make verify fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("invalid minisign signature: the global signature is malformed");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // libsodium's length includes the closing NUL: 42 bytes need 56 characters and a buffer of 57.
  // The resize below cuts the string back to the characters before that NUL.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  text = trim(text);
  if (text.empty()) return fail("empty Base64 text");
  // Room for every full group of four plus one group more, so a length that is no multiple of four
  // still fits: 56 characters give 14 * 3 + 3 = 45 bytes for a 42-byte key.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                                   nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL);
  // The end pointer shows where decoding stopped; anything short of the full text means stray
  // characters followed valid Base64, and that is refused too.
  if (rc != 0 || end != text.data() + text.size()) return fail("invalid Base64 text");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  text = trim(text);
  if (text.empty()) return fail("no minisign public key is configured");
  if (starts_with(text, kUntrustedPrefix)) return key_from_file_text(text);
  // A lone key line and an encoded key file are both Base64, so the decoded bytes tell them apart:
  // a file begins with the comment prefix, a key line with its algorithm mark. key_from_line
  // decodes the line again by itself.
  auto decoded = base64_decode(text);
  if (!decoded) return fail("invalid minisign public key: not Base64");
  if (starts_with(*decoded, kUntrustedPrefix)) return key_from_file_text(*decoded);
  return key_from_line(text);
}

// Unlike a public key, a signature has no single-line form: the trusted comment and global
// signature are needed, so decoded text without the comment prefix is refused.
Result<Signature> parse_signature(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return fail("the signature is empty");
  if (starts_with(trimmed, kUntrustedPrefix)) return signature_from_file_text(trimmed);
  auto decoded = base64_decode(trimmed);
  if (!decoded) return fail("invalid minisign signature: neither a signature file nor its Base64");
  if (!starts_with(*decoded, kUntrustedPrefix)) {
    return fail("invalid minisign signature: the first line is not an untrusted comment");
  }
  return signature_from_file_text(*decoded);
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  // Compared first so that a signature by another key is reported with both ids, not as a damaged
  // file. The id only selects the message; the proof is the signature check below.
  if (sig.key_id != key.key_id) {
    return fail(fmt::format("the signature was made with another key (key id {}, expected {})", key_id_text(sig.key_id),
                            key_id_text(key.key_id)));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (sig.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (rc != 0) return fail("the signature does not match the file");
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this one file signature; a comment moved over from another signature fails here.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("the signature's trusted comment does not match its global signature");
  }
  return {};
}

std::vector<std::string> trusted_comment_values(std::string_view comment, std::string_view name) {
  std::vector<std::string> values;
  while (!comment.empty()) {
    const std::size_t end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    // The colon must directly follow the name, so "versions:1" does not match "version", while
    // "version:" yields an empty value. Doubled separators produce empty fields, which fail the
    // length test.
    if (field.size() > name.size() && field.substr(0, name.size()) == name && field[name.size()] == ':') {
      values.emplace_back(field.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return values;
}

std::string key_id_text(const KeyId& id) {
  std::uint64_t n = 0;
  // Walks from the last byte to the first because the id is little-endian: bytes 01 02 03 04 05 06
  // 07 08 print as 0807060504030201.
  for (std::size_t i = id.size(); i-- > 0;) n = (n << 8) | id[i];
  return fmt::format("{:016X}", n);
}

}  // namespace vl::self_update::minisign
