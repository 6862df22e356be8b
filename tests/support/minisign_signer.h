// A minisign signer for tests: an Ed25519 key pair made with libsodium at test time, written
// in minisign's formats (public key file, ".minisig" signature file), so tests sign their own
// launcher updates and never need a key of the maker.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl::test {

class MinisignKey {
 public:
  // A fresh key pair with a random key id.
  static MinisignKey generate();

  // The public key file: "untrusted comment: minisign public key <ID>\n<key line>\n".
  std::string public_key_file() const;
  // The Base64 key line alone ("RWQ...").
  std::string public_key_line() const;
  // The form of the updater's build setting: the Base64 of the whole public key file.
  std::string public_key_setting() const;

  // The ".minisig" text for data: prehashed ("ED", BLAKE2b-512 of the data) or legacy ("Ed").
  // The default trusted comment names the version the test releases offer (0.6.0).
  std::string sign(
      std::string_view data, bool prehashed = true,
      std::string_view trusted_comment = "timestamp:1700000000\tfile:vantorel-launcher\tversion:0.6.0") const;
  // The same as an update manifest carries it: the Base64 of the ".minisig" text, its trusted
  // comment naming version.
  std::string sign_for_manifest(std::string_view data, bool prehashed = true, std::string_view version = "0.6.0") const;

  // A key with this key's id but another Ed25519 key: what a forger who copies the id has.
  MinisignKey with_other_secret() const;

  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
};

std::string base64(std::string_view bytes);

}  // namespace vl::test
