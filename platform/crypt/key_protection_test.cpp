// The work-factor bound and the availability check of password-based protection, on algorithm
// identifiers made by OpenSSL's own encoders (nothing is derived), right at the bounds.
#include "platform/crypt/key_protection.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdint>

#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"

namespace platform::crypt {
namespace {

using AlgorithmPtr = std::unique_ptr<X509_ALGOR, OsslDeleter<X509_ALGOR, X509_ALGOR_free>>;

// Pbkdf2: PBES2 with PBKDF2-HMAC-SHA256 over `iterations` and AES-256-CBC.
AlgorithmPtr Pbkdf2(int iterations) {
  return AlgorithmPtr(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, nullptr, 0, nullptr,
                                        NID_hmacWithSHA256));
}

// Pbes1: the PKCS#5 v1 or PKCS#12 scheme `nid` over `iterations`.
AlgorithmPtr Pbes1(int nid, int iterations) {
  return AlgorithmPtr(PKCS5_pbe_set(nid, iterations, nullptr, 0));
}

// Scrypt: PBES2 with scrypt (N, r, p) and AES-256-CBC.
AlgorithmPtr Scrypt(std::uint64_t n, std::uint64_t r, std::uint64_t p) {
  return AlgorithmPtr(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, n, r, p));
}

TEST(KeyProtectionTest, WorkFactorsUpToTheBoundPassAndOneMoreIsRefused) {
  constexpr int kBound = static_cast<int>(kMaxPbeIterations);
  const struct {
    const char* what;
    AlgorithmPtr alg;
    Protection expected;
  } kCases[] = {
      {"PBKDF2, one iteration", Pbkdf2(1), Protection::kUsable},
      {"PBKDF2, our own 600,000", Pbkdf2(600000), Protection::kUsable},
      {"PBKDF2, right at the bound", Pbkdf2(kBound), Protection::kUsable},
      {"PBKDF2, one over the bound", Pbkdf2(kBound + 1), Protection::kTooMuchWork},
      {"PBKDF2, 2^31 - 1", Pbkdf2(INT32_MAX), Protection::kTooMuchWork},
      {"PBES1 MD5-DES at the bound", Pbes1(NID_pbeWithMD5AndDES_CBC, kBound), Protection::kUsable},
      {"PBES1 MD5-DES over it", Pbes1(NID_pbeWithMD5AndDES_CBC, kBound + 1),
       Protection::kTooMuchWork},
      {"PKCS#12 SHA1-3DES over it", Pbes1(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kBound + 1),
       Protection::kTooMuchWork},
      // scrypt's work is N x r x p; OpenSSL bounds only its memory, which p does not raise.
      {"scrypt, the tool's default", Scrypt(16384, 8, 1), Protection::kUsable},
      {"scrypt, right at the bound", Scrypt(16384, 8, kMaxScryptWork / 16384 / 8),
       Protection::kUsable},
      {"scrypt, p one over the bound", Scrypt(16384, 8, kMaxScryptWork / 16384 / 8 + 1),
       Protection::kTooMuchWork},
      {"scrypt, a large p in little memory", Scrypt(1024, 1, 1u << 17), Protection::kTooMuchWork},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(row.alg);
    EXPECT_EQ(CheckPbeWorkFactor(row.alg.get()), row.expected);
    // Too much work is refused before any algorithm is looked for.
    if (row.expected == Protection::kTooMuchWork) {
      EXPECT_EQ(CheckPbeProtection(row.alg.get(), nullptr), row.expected);
    }
  }
}

TEST(KeyProtectionTest, IterationCountsOfAMac) {
  const struct {
    const char* what;
    long value;  // -1: absent (the default, one)
    bool within;
  } kCases[] = {
      {"absent", -1, true},
      {"the tool's 2048", 2048, true},
      {"right at the bound", static_cast<long>(kMaxPbeIterations), true},
      {"one over", static_cast<long>(kMaxPbeIterations) + 1, false},
      {"negative", -5, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    if (row.value == -1) {
      EXPECT_EQ(IterationsWithinBound(nullptr), row.within);
      continue;
    }
    const Asn1IntegerPtr count(ASN1_INTEGER_new());
    ASSERT_EQ(ASN1_INTEGER_set(count.get(), row.value), 1);
    EXPECT_EQ(IterationsWithinBound(count.get()), row.within);
  }
}

// The older schemes' ciphers come from the legacy provider, loaded into a context in use when a
// key needs it; a cipher nobody offers, or parameters that cannot be read, are said to be so.
TEST(KeyProtectionTest, OlderSchemesLoadTheLegacyProviderAndUnknownOnesAreUnsupported) {
  const OsslLibCtxPtr ctx(OSSL_LIB_CTX_new());
  ASSERT_TRUE(ctx);
  UseLibraryContext(ctx.get());
  const AlgorithmPtr rc2 = Pbes1(NID_pbe_WithSHA1And40BitRC2_CBC, 2048);
  const AlgorithmPtr des = Pbes1(NID_pbeWithMD5AndDES_CBC, 2048);
  ASSERT_TRUE(rc2 && des);
  EXPECT_EQ(CheckPbeProtection(rc2.get(), ctx.get()), Protection::kUsable);
  EXPECT_EQ(CheckPbeProtection(des.get(), ctx.get()), Protection::kUsable);
  EXPECT_TRUE(EvpCipherPtr(EVP_CIPHER_fetch(ctx.get(), "RC2-40-CBC", nullptr)));

  // PBES2 whose encryption scheme is an identifier no provider knows.
  AlgorithmPtr unknown = Pbkdf2(2048);
  auto* params = static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), unknown->parameter));
  ASSERT_NE(params, nullptr);
  const Pbe2ParamPtr owned(params);
  X509_ALGOR_set0(params->encryption, OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1), V_ASN1_UNDEF,
                  nullptr);
  ASN1_STRING* packed = nullptr;
  ASSERT_NE(ASN1_item_pack(params, ASN1_ITEM_rptr(PBE2PARAM), &packed), nullptr);
  X509_ALGOR_set0(unknown.get(), OBJ_nid2obj(NID_pbes2), V_ASN1_SEQUENCE, packed);
  EXPECT_EQ(CheckPbeProtection(unknown.get(), ctx.get()), Protection::kUnsupported);

  // PBES1 whose parameters are no PBEParameter.
  AlgorithmPtr broken(X509_ALGOR_new());
  X509_ALGOR_set0(broken.get(), OBJ_nid2obj(NID_pbeWithMD5AndDES_CBC), V_ASN1_NULL, nullptr);
  EXPECT_EQ(CheckPbeProtection(broken.get(), ctx.get()), Protection::kMalformed);
  StopUsingLibraryContext(ctx.get());
}

}  // namespace
}  // namespace platform::crypt
