/*
 * Checks reading of minisign public keys and signatures, and verification of data against them.
 * MinisignKey makes a fresh key pair inside each test that needs one and produces the key and
 * signature texts, so those tests share no state and depend on no stored key. The texts go through
 * the parsers, and the parsed key and signature then go to verify together with the data. Refusals
 * are compared by their error text where it matters which step refused.
 */
#include <gtest/gtest.h>

#include "minisign_signer.h"
#include "self_update/minisign.h"

namespace ms = vl::self_update::minisign;
using vl::test::MinisignKey;

namespace {
// A key that cannot be read is recorded as a failure and replaced by an empty one, so the caller
// goes on without dereferencing a failed result. ASSERT cannot be used here because it needs a
// function that returns void.
ms::PublicKey key_of(const MinisignKey& k) {
  auto r = ms::parse_public_key(k.public_key_setting());
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : ms::PublicKey{};
}
// Errors from parsing and from verifying come back through the same Status, so a caller that needs
// to know which step refused must look at the text. A malformed signature does not reach verify.
vl::Status check(const MinisignKey& k, const std::string& signature, std::string_view data) {
  auto sig = ms::parse_signature(signature);
  if (!sig) return vl::fail(sig.error());
  return ms::verify(key_of(k), *sig, data);
}
}  // namespace

TEST(Minisign, PublicKeyInEachAcceptedForm) {
  const auto k = MinisignKey::generate();
  // The last two forms add spaces, a line end and an empty line, as copied text often has. Each
  // form must lead to the same key id and key bytes.
  for (const std::string& form : {k.public_key_setting(), k.public_key_file(), k.public_key_line(),
                                  "  " + k.public_key_setting() + "\n", k.public_key_file() + "\n\n"}) {
    auto r = ms::parse_public_key(form);
    ASSERT_TRUE(r.ok()) << form << ": " << r.error();
    EXPECT_EQ(r->key_id, k.key_id);
    EXPECT_EQ(r->key, k.public_key);
  }
  // The setting's length: 152 characters of Base64 for the two-line text.
  EXPECT_EQ(k.public_key_setting().size(), 152u);
  EXPECT_NE(k.public_key_file().find("public key " + ms::key_id_text(k.key_id) + "\n"), std::string::npos);

  // The row tagged Ee has 2 + 40 = 42 bytes, the length of a real key record (tag 2, id 8, key
  // 32), so the tag alone is wrong. Cutting four Base64 characters from the key line removes three
  // whole bytes, which leaves readable Base64 that is too short.
  for (const std::string& bad :
       {std::string(""), std::string("untrusted comment: x\n"), std::string("not base64 at all!"),
        vl::test::base64("untrusted comment: x\nRWQ=\n"), vl::test::base64("hello"),
        // the secret-key algorithm tag instead of "Ed"
        vl::test::base64("Ee" + std::string(40, 'k')), k.public_key_line().substr(4)}) {
    EXPECT_FALSE(ms::parse_public_key(bad).ok()) << bad;
  }
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
  const auto k = MinisignKey::generate();
  const std::string data = "the new launcher\n" + std::string(100000, '\x7f');
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    EXPECT_TRUE(check(k, k.sign(data, prehashed), data).ok());
    // The manifest form of a signature must be accepted by the same parser as the file form.
    EXPECT_TRUE(check(k, k.sign_for_manifest(data, prehashed), data).ok());
    auto sig = ms::parse_signature(k.sign(data, prehashed));
    ASSERT_TRUE(sig.ok());
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000\tfile:vantorel-launcher\tversion:0.6.0");

    // One changed byte, a truncated file, an empty file.
    std::string changed = data;
    // Byte 5000 lies in the long filler run, far behind the readable start, and changes by one
    // bit.
    changed[5000] ^= 1;
    for (const std::string& other : {changed, data.substr(0, data.size() - 1), std::string()}) {
      auto r = check(k, k.sign(data, prehashed), other);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "the signature does not match the file");
    }
  }
  // An empty file can be signed and verified too.
  EXPECT_TRUE(check(k, k.sign(""), "").ok());
}

TEST(Minisign, RefusesOtherKeysAndForgedComments) {
  const auto k = MinisignKey::generate();
  const std::string data = "payload";

  // The key ids differ, which gives an error of its own that names the expected key, instead of
  // the general message about the file.
  auto other = check(k, MinisignKey::generate().sign(data), data);
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().find("another key"), std::string::npos) << other.error();
  EXPECT_NE(other.error().find(ms::key_id_text(k.key_id)), std::string::npos) << other.error();

  // A forger who copies the key id still cannot sign.
  auto forged = check(k, k.with_other_secret().sign(data), data);
  // The copied id passes the id comparison, so this refusal comes from the signature check itself
  // and carries the general message.
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.error(), "the signature does not match the file");

  // The trusted comment is bound to the signature by the global signature.
  std::string sig = k.sign(data);
  const auto at = sig.find("timestamp:1700000000");
  std::string edited = sig;
  // Both timestamps are 20 characters long, so the rest of the text stays in place. The file's own
  // signature is untouched, and only the global one can fail.
  edited.replace(at, 20, "timestamp:1900000000");
  auto comment = check(k, edited, data);
  ASSERT_FALSE(comment.ok());
  EXPECT_EQ(comment.error(), "the signature's trusted comment does not match its global signature");

  // A prehashed signature relabelled as legacy (and back) no longer verifies.
  auto raw = ms::parse_signature(sig);
  ASSERT_TRUE(raw.ok());
  // A prehashed signature covers a hash of the file, a legacy one the file's bytes. With the flag
  // turned, verify checks the signature against the wrong message.
  raw->prehashed = false;
  EXPECT_FALSE(ms::verify(key_of(k), *raw, data).ok());
}

TEST(Minisign, MalformedSignatureTextsAreRefusedWithAReason) {
  const auto k = MinisignKey::generate();
  const std::string good = k.sign("x");
  // Rebuilds the good text without one line, counted from 0. It relies on the text ending in a
  // line feed: without one, find would return npos, the position would wrap to 0 and the loop
  // would start again.
  auto lines = [&](int drop) {
    std::string out;
    int i = 0;
    std::size_t pos = 0;
    while (pos < good.size()) {
      auto nl = good.find('\n', pos);
      if (i++ != drop) out += good.substr(pos, nl - pos + 1);
      pos = nl + 1;
    }
    return out;
  };
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(check(k, crlf, "x").ok()) << "CRLF line ends are accepted";

  std::string wrong_alg = good;
  {
    // The signature line holds 74 bytes, which is 100 Base64 characters, so this piece reaches to
    // the end of the line.
    auto line = good.substr(good.find('\n') + 1, 100);
    line = line.substr(0, line.find('\n'));
    // 2 + 72 = 74 bytes, the length of a real record (tag 2, id 8, signature 64), so the unknown
    // tag must be the reason for the refusal.
    std::string raw = "EX" + std::string(72, 'a');
    wrong_alg.replace(good.find('\n') + 1, line.size(), vl::test::base64(raw));
  }
  for (const std::string& bad :
       {std::string(""), std::string("   "), lines(0), lines(1), lines(2), lines(3),
        std::string("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"), good.substr(good.find('\n') + 1),
        wrong_alg, vl::test::base64("garbage"), std::string("%%%")}) {
    auto r = ms::parse_signature(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(Minisign, TrustedCommentFieldsAreReadByName) {
  struct Case {
    const char* comment;
    std::vector<std::string> versions;
  };
  // The values come back in the order found. In the last row only the final field has the exact
  // name and a colon, with nothing after it: one empty value, which is not the same as no value.
  const Case cases[] = {
      {"timestamp:1700000000\tfile:vantorel-launcher\tversion:0.6.0", {"0.6.0"}},
      {"version:0.6.0", {"0.6.0"}},
      {"version:0.6.0 version:0.5.13", {"0.6.0", "0.5.13"}},  // spaces separate too; both count
      {"timestamp:1700000000\tfile:vantorel-launcher", {}},
      {"subversion:1.0\tversion\tversions:2 version:", {""}},  // only the exact name, colon included
  };
  for (const auto& c : cases) EXPECT_EQ(ms::trusted_comment_values(c.comment, "version"), c.versions) << c.comment;
}
