// SHA-256 digests as lowercase hexadecimal text (64 characters), over OpenSSL's EVP.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace vl {

// The digest of bytes held in memory.
std::string sha256_hex(std::string_view bytes);

// The digest of bytes that arrive in pieces (a download, a file read in blocks).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts over, as if nothing had been added.
  void reset();
  void update(const void* data, std::size_t n);
  // The digest of everything added since the last reset; call reset before adding more.
  std::string hex();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace vl
