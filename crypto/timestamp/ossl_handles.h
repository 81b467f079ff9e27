// One unique_ptr per OpenSSL handle type this folder uses, each with its own deleter.
#pragma once

#include <openssl/evp.h>

#include <memory>

namespace vardec {

struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;

struct EvpMdDeleter {
  void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
using EvpMdPtr = std::unique_ptr<EVP_MD, EvpMdDeleter>;

}  // namespace vardec
