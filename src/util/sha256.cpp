/*
 * Hashes through OpenSSL either in one call or through a context that each Sha256 object owns,
 * which the constructor's reset makes ready for update.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include "util/text.h"

namespace vl {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // OpenSSL sets len to 32 for SHA-256, so the unused rest of the buffer stays out of the text.
  return hex_lower(digest, len);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { reset(); }
Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::reset() { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

void Sha256::update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, digest, &len);
  return hex_lower(digest, len);
}

}  // namespace vl
