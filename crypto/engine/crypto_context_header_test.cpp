// The engine's header is read by every side without OpenSSL: it must not reach any OpenSSL
// header (each defines its guard; types.h comes with all of them).
#include "crypto/engine/crypto_context.h"

#if defined(OPENSSL_TYPES_H) || defined(OPENSSL_X509_H) || defined(OPENSSL_EVP_H) || \
    defined(OPENSSL_CRYPTO_H)
#error "crypto/engine/crypto_context.h reaches an OpenSSL header"
#endif

#include <gtest/gtest.h>

TEST(CryptoContextHeader, CompilesWithoutOpenssl) { SUCCEED(); }
