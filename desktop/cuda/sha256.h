// SHA-256 of bytes fed in pieces, as 64 lower-case hexadecimal digits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

struct evp_md_ctx_st;

namespace velloran_desktop::cuda {

class Sha256 {
 public:
  // Fails with "SHA-256 is not available" when the crypto library lacks it.
  static platform::Result<Sha256, std::string> start();

  void update(std::string_view bytes);
  // The digest of every byte fed in; the computation ends here.
  std::string finish();

 private:
  using Context = std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)>;
  explicit Sha256(Context context) : context_(std::move(context)) {}

  Context context_;
};

}  // namespace velloran_desktop::cuda
