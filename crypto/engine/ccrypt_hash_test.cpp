// CCryptHash against `openssl dgst` and the hash object's own rules (finish twice, update after
// finish, the algorithms without a platform identifier).
#include "crypto/engine/ccrypt_hash.h"

#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <string>
#include <string_view>
#include <vector>

#include "asn1/asn_ess.h"
#include "asn1/testing/asn_test_support.h"
#include "crypto/engine/verify_provider.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

// The module's library context for the whole run, as an engine would hold it: MD4 comes from
// its legacy provider, never from OpenSSL's default context.
class ModuleContext : public ::testing::Environment {
 public:
  // Acquired once before the first test and reset after the last, so every test shares the same
  // provider handle.
  void SetUp() override { provider_ = vardec::AcquireVerifyProvider(); }
  void TearDown() override { provider_.reset(); }

 private:
  // Empty until SetUp runs and again after TearDown.
  vardec::VerifyProviderPtr provider_;
};
::testing::Environment* const kModuleContext =
    ::testing::AddGlobalTestEnvironment(new ModuleContext);

using asn_testing::Bytes;
using asn_testing::ToHex;
using testing_support::ScratchFolder;

// Hex (no blanks, lower case) as `openssl dgst -r` prints it.
std::string Lower(const BYTE* p, DWORD n) {
  // Each byte becomes two digits: 0x0A gives "0a". The three-byte buffer holds both digits and
  // snprintf's NUL. A length of zero gives an empty string.
  std::string s;
  for (DWORD i = 0; i < n; ++i) {
    char two[3];
    snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

// Dgst: the digest of `file` by `openssl dgst` with `options`, in lower-case hex.
std::string Dgst(const std::vector<std::string>& options, const std::string& file) {
  std::vector<std::string> argv = {"openssl", "dgst"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-r", file});
  const testing_support::ProcessResult digest = testing_support::RunProcess(argv);
  EXPECT_EQ(digest.exit_code, 0) << options.back() << ": " << digest.err;
  return digest.out.substr(0, digest.out.find(' '));
}

// Six algorithms, each reached by hash number, by OID and by ALG_ID, and also fed in pieces. Every
// result must equal the hex that openssl prints for the same file.
TEST(CCryptHashTest, EveryAlgorithmByNumberOidAndAlgIdMatchesOpenssl) {
  // MD4 below can only come from the module's context.
  ASSERT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  ScratchFolder dir;
  Bytes data;
  // The byte is i*7+3 cut to eight bits: i=1 gives 10, and i=37 gives 262, which wraps to 6.
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<uint8_t>(i * 7 + 3));
  ASSERT_TRUE(testing_support::WriteFileBytes(
      dir / "data.bin", std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
  struct Case {
    SHORT number;
    const char* oid;
    DWORD alg_id;
    std::vector<std::string> dgst;  // options of openssl dgst
    DWORD size;
  } cases[] = {
      {2, "1.2.840.113549.2.4", CALG_MD4,
       {"-provider", "legacy", "-provider", "default", "-md4"}, 16},  // legacy provider
      {3, "1.2.840.113549.2.5", CALG_MD5, {"-md5"}, 16},
      {4, "1.3.14.3.2.26", CALG_SHA1, {"-sha1"}, 20},
      {6, "2.16.840.1.101.3.4.2.1", CALG_SHA_256, {"-sha256"}, 32},
      {7, "2.16.840.1.101.3.4.2.2", CALG_SHA_384, {"-sha384"}, 48},
      {8, "2.16.840.1.101.3.4.2.3", CALG_SHA_512, {"-sha512"}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    // Run once per algorithm and shared by all four computations below.
    const std::string expected = Dgst(c.dgst, dir / "data.bin");
    CCryptHash by_number, by_oid, by_alg;
    ASSERT_EQ(by_number.ComputeByNumber(c.number, data.data(), static_cast<DWORD>(data.size())),
              0u);
    ASSERT_EQ(by_oid.ComputeByOid(c.oid, data.data(), static_cast<DWORD>(data.size())), 0u);
    ASSERT_EQ(by_alg.ComputeByAlgId(c.alg_id, data.data(), static_cast<DWORD>(data.size())), 0u);
    // Only the hash-number result has its length checked directly. For the other two, a wrong
    // length would already show as a different hex string.
    EXPECT_EQ(by_number.valueLength, c.size);
    EXPECT_EQ(Lower(by_number.value.get(), by_number.valueLength), expected);
    EXPECT_EQ(Lower(by_oid.value.get(), by_oid.valueLength), expected);
    EXPECT_EQ(Lower(by_alg.value.get(), by_alg.valueLength), expected);
    // GetAlgorithmOid on the object built by number must return the same OID the row lists.
    const char* oid = nullptr;
    ASSERT_EQ(by_number.GetAlgorithmOid(&oid), 0u);
    EXPECT_STREQ(oid, c.oid);
    // Fed in pieces, the same digest.
    CCryptHash pieces;
    ASSERT_EQ(pieces.Begin(c.alg_id), 0u);
    // Offsets 0, 333, 666 and 999 give pieces of 333, 333, 333 and finally 1 byte, so the last
    // Update gets less than a full piece.
    for (size_t at = 0; at < data.size(); at += 333)
      ASSERT_EQ(pieces.Update(data.data() + at,
                              static_cast<DWORD>(std::min<size_t>(333, data.size() - at))),
                0u);
    ASSERT_EQ(pieces.Finish(), 0u);
    EXPECT_EQ(Lower(pieces.value.get(), pieces.valueLength), expected);
  }
}

// Hash number 1 has no openssl dgst row here, so its digest of "abc" is compared with a fixed
// value.
TEST(CCryptHashTest, Md2IsHashNumberOne) {
  const BYTE abc[] = {'a', 'b', 'c'};
  CCryptHash h;
  ASSERT_EQ(h.ComputeByNumber(1, abc, 3), 0u);
  EXPECT_EQ(ToHex(h.value.get(), h.valueLength), "DA 85 3B 0D 3F 88 D9 9B 30 28 3A 69 E6 DE D6 BB");
  const char* oid = nullptr;
  ASSERT_EQ(h.GetAlgorithmOid(&oid), 0u);
  EXPECT_STREQ(oid, "1.2.840.113549.2.2");
}

// A fixed digest of "abc" reached through the OID path alone.
TEST(CCryptHashTest, Sha1OfAbc) {
  const BYTE abc[] = {'a', 'b', 'c'};
  CCryptHash h;
  ASSERT_EQ(h.ComputeByOid("1.3.14.3.2.26", abc, 3), 0u);
  EXPECT_EQ(ToHex(h.value.get(), h.valueLength),
            "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D");
}

// A second Finish after a successful one succeeds and leaves the value unchanged. An Update after
// Finish returns 6 and clears both value and length, and a Finish after that also returns 6.
TEST(CCryptHashTest, FinishTwiceKeepsTheValueAndUpdateAfterFinishFails) {
  const BYTE abc[] = {'a', 'b', 'c'};
  CCryptHash h;
  ASSERT_EQ(h.BeginByNumber(6), 0u);
  ASSERT_EQ(h.Update(abc, 3), 0u);
  ASSERT_EQ(h.Finish(), 0u);
  const std::string first = ToHex(h.value.get(), h.valueLength);
  ASSERT_EQ(h.Finish(), 0u);
  EXPECT_EQ(ToHex(h.value.get(), h.valueLength), first);
  EXPECT_EQ(h.Update(abc, 3), 6u);
  EXPECT_EQ(h.value, nullptr);
  EXPECT_EQ(h.valueLength, 0u);
  EXPECT_EQ(h.Finish(), 6u);
  // An object that never had Begin refuses Update and Finish with the same code 6.
  CCryptHash fresh;
  EXPECT_EQ(fresh.Update(abc, 3), 6u);
  EXPECT_EQ(fresh.Finish(), 6u);
}

// Every way of naming an algorithm that has no platform identifier fails. No value is left behind.
TEST(CCryptHashTest, AlgorithmsWithoutAPlatformIdentifier) {
  const BYTE abc[] = {'a', 'b', 'c'};
  struct Case {
    const char* what;
    DWORD error;
    // Each lambda captures nothing, so it converts to this plain function pointer.
    DWORD (*run)(CCryptHash&, const BYTE*);
  } cases[] = {
      {"number 5 (SHA-224)", 42,
       [](CCryptHash& h, const BYTE* d) { return h.ComputeByNumber(5, d, 3); }},
      {"number 0", 42, [](CCryptHash& h, const BYTE* d) { return h.ComputeByNumber(0, d, 3); }},
      {"number 9", 42, [](CCryptHash& h, const BYTE* d) { return h.ComputeByNumber(9, d, 3); }},
      {"SHA-224 OID", 42,
       [](CCryptHash& h, const BYTE* d) { return h.ComputeByOid("2.16.840.1.101.3.4.2.4", d, 3); }},
      {"unknown OID", 42,
       [](CCryptHash& h, const BYTE* d) { return h.ComputeByOid("1.2.3", d, 3); }},
      {"null OID", 42, [](CCryptHash& h, const BYTE* d) { return h.ComputeByOid(nullptr, d, 3); }},
      {"unknown ALG_ID", 8,
       [](CCryptHash& h, const BYTE* d) { return h.ComputeByAlgId(0x800B, d, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCryptHash h;
    // Number, OID and null-OID failures all give 42; only the ALG_ID path gives 8.
    EXPECT_EQ(c.run(h, abc), c.error);
    EXPECT_EQ(h.value, nullptr);
  }
  // An object whose algorithm field was set directly, without Begin, must still refuse to report
  // an OID for an identifier outside the table.
  CCryptHash h;
  h.algorithm = 0x800B;  // an identifier outside the table
  const char* oid = nullptr;
  EXPECT_EQ(h.GetAlgorithmOid(&oid), 42u);
}

TEST(CCryptHashTest, ServesTheAsnEncoders) {
  // Registers CCryptHash as the hash the ASN encoders call. It must run before EncodeValues.
  InstallCryptHashForAsn();
  ScratchFolder dir;
  asn_testing::MakeCertificate(dir);
  Bytes der = testing_support::ReadFileBytes(dir / "cert.der");
  // A single input record whose bytes are the certificate's DER.
  CAsnEncodedInput input{der.data(), static_cast<DWORD>(der.size())};
  const CAsnEncodedInput* records[] = {&input};
  CAsnSigningCertificateV2 sc;
  // The SHA-512 OID must give the first certificate ID a hash of the whole DER.
  ASSERT_EQ(sc.EncodeValues(records, 1, "2.16.840.1.101.3.4.2.3"), 0u);
  const CAsnESSCertIDv2 id = sc.certs.GetAt(0);
  // The hash octet string's length is held in header.value, with content pointing at its bytes.
  EXPECT_EQ(Lower(id.certHash.content, id.certHash.header.value),
            Dgst({"-sha512"}, dir / "cert.der"));
  CAsnSigningCertificate v1;
  EXPECT_EQ(v1.EncodeValues(records, 1, "2.16.840.1.101.3.4.2.4"),
            42u);  // SHA-224 has no digest here
}

}  // namespace
