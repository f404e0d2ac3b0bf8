/*
 * Wraps an OpenSSL EVP digest context in a unique_ptr whose deleter is EVP_MD_CTX_free: start
 * allocates the context and initialises it for SHA-256, update feeds it bytes, and finish turns
 * the digest into lower-case hexadecimal.
 */
#include "desktop/cuda/sha256.h"

#include <openssl/evp.h>

namespace velloran_desktop::cuda {

platform::Result<Sha256, std::string> Sha256::start() {
  Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Failing to allocate the context and failing to initialise it give the same error; the deleter
  // frees any context already allocated.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return platform::fail(std::string("SHA-256 is not available"));
  }
  return Sha256(std::move(context));
}

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }

std::string Sha256::finish() {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &size);
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first: the byte 0xE3 becomes "e3", and the 32 bytes of SHA-256 become 64 digits.
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace velloran_desktop::cuda
