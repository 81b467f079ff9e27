// Reading CAdES certificate and revocation values: whole DER elements made by openssl come back
// byte for byte; a RevocationValues without crlVals first is refused.
#include "asn1/asn_cades.h"

#include <gtest/gtest.h>

#include <string>

#include "asn1/testing/asn_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using asn_testing::Bytes;
using asn_testing::Concat;
using asn_testing::FromHex;
using asn_testing::Tlv;
using asn_testing::ToHex;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

Bytes Encoded(const CAsn& a) { return Bytes(a.data, a.data + a.length); }

TEST(CadesValuesTest, CertificateAndRevocationValuesKeepEveryElementAsEncoded) {
  ScratchFolder dir;
  asn_testing::MakeCertificate(dir);
  const Bytes cert = ReadFileBytes(dir / "cert.der");
  ASSERT_GT(cert.size(), 200u);

  const Bytes values = Tlv(0x30, Concat({cert, cert}));
  ASSERT_TRUE(WriteFileBytes(dir / "values.der", values));
  ASSERT_TRUE(
      RunProcess({"openssl", "asn1parse", "-inform", "DER", "-in", dir / "values.der", "-noout"})
          .ok());
  CAsnSequence<CAsnBlob> certificates;
  ASSERT_EQ(certificates.DecodeAt(values.data(), values.size(), 1, 0), 0u);
  ASSERT_EQ(certificates.elements.size(), 2u);
  EXPECT_EQ(Encoded(certificates.elements[1]), cert);

  // crlVals, then OCSP values that are not read.
  const Bytes revocation = Tlv(0x30, Concat({Tlv(0xA0, Tlv(0x30, Concat({cert, cert, cert}))),
                                             Tlv(0xA1, Tlv(0x30, FromHex("05 00")))}));
  CAsnRevocationValues crls;
  ASSERT_EQ(crls.DecodeAt(revocation.data(), revocation.size(), 1, 0), 0u);
  ASSERT_EQ(crls.crlVals.inner.elements.size(), 3u);
  EXPECT_EQ(Encoded(crls.crlVals.inner.elements[2]), cert);
}

TEST(CadesValuesTest, RevocationValuesForms) {
  struct Case {
    const char* hex;
    DWORD expected;
    size_t crls;
  } cases[] = {
      {"30 04 A0 02 30 00", 0, 0},              // crlVals with no CRL
      {"30 06 A1 04 30 02 05 00", 32, 0},       // OCSP values first
      {"30 00", 32, 0},                         // no crlVals at all
      {"31 04 A0 02 30 00", 32, 0},             // not a SEQUENCE
      {"30 06 A0 04 30 02 05", 41, 0},          // truncated inside a CRL
      {"30 08 A0 06 30 04 05 00 05 00", 0, 2},  // elements of any identifier are kept raw
      {"30 05 A0 03 30 01 05 00", 32, 0},       // element longer than its SEQUENCE OF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes der = FromHex(c.hex);
    CAsnRevocationValues values;
    EXPECT_EQ(values.DecodeAt(der.data(), der.size(), 1, 0), c.expected);
    EXPECT_EQ(values.crlVals.inner.elements.size(), c.crls);
  }
}

// The references and values built from plain records of a chain, against DER assembled from
// openssl's digests of the same certificate files (two of them stand in for CRLs: the encoders
// only hash and copy whole elements).
class CadesEncodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asn_testing::InstallTestHash();
    for (int i = 0; i < 5; ++i) {
      ScratchFolder one;
      asn_testing::MakeCertificate(one);
      der_[i] = ReadFileBytes(one / "cert.der");
      ASSERT_TRUE(WriteFileBytes(EntryFile(i), der_[i]));
      input_[i] = {der_[i].data(), static_cast<DWORD>(der_[i].size())};
    }
  }
  // EntryFile: where certificate file `i` lies (built piece by piece: gcc 12 misreads
  // `"e" + std::to_string(i)` as a huge overlapping copy).
  std::string EntryFile(int i) const {
    return dir_ / std::string("e").append(std::to_string(i)).append(".der");
  }
  Bytes Digest(int i, const char* alg) {
    const std::string out = dir_ / "digest.bin";
    EXPECT_TRUE(RunProcess({"openssl", "dgst", std::string("-") + alg, "-binary", "-out", out,
                            EntryFile(i)})
                    .ok());
    return ReadFileBytes(out);
  }
  // OtherHash as RFC 5126 writes it: the bare SHA-1 OCTET STRING, else the algorithm and value.
  Bytes OtherHash(int i, const char* alg) {
    if (std::string(alg) == "sha1") return Tlv(0x04, Digest(i, alg));
    return Tlv(0x30, Concat({FromHex("30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00"),
                             Tlv(0x04, Digest(i, alg))}));
  }
  Bytes CrlOcspRef(std::initializer_list<int> crls, const char* alg) {
    Bytes ids;
    for (int c : crls) ids = Concat({ids, Tlv(0x30, OtherHash(c, alg))});
    return Tlv(0x30, Tlv(0xA0, Tlv(0x30, Tlv(0x30, ids))));
  }

  ScratchFolder dir_;
  Bytes der_[5];
  CAsnEncodedInput input_[5];
};

TEST_F(CadesEncodeTest, ChainReferencesAndValues) {
  // Elements 0-2 certificates 0-2; element 0 has base CRL 3, element 1 base 3 and delta 4, the
  // root none. A first simple chain with other contents must be ignored.
  const CAsnCrlInfoRecord leaf_crls{&input_[3], nullptr};
  const CAsnCrlInfoRecord ca_crls{&input_[3], &input_[4]};
  const CAsnChainElementRecord elements[] = {
      {input_[0], &leaf_crls}, {input_[1], &ca_crls}, {input_[2], nullptr}};
  const CAsnChainElementRecord ignored[] = {{input_[4], &ca_crls}};
  const CAsnSimpleChainRecord simple[] = {{ignored, 1}, {elements, 3}};
  const CAsnChainRecord chain{simple, 2};

  for (const char* alg : {"sha1", "sha256"}) {
    SCOPED_TRACE(alg);
    const char* oid = std::string(alg) == "sha1" ? "1.3.14.3.2.26" : "2.16.840.1.101.3.4.2.1";
    CAsnSequence<CAsnOtherCertID> cert_refs;
    ASSERT_EQ(EncodeFromChain(cert_refs, chain, oid, 1), 0u);
    EXPECT_EQ(Encoded(cert_refs),
              Tlv(0x30, Concat({Tlv(0x30, OtherHash(1, alg)), Tlv(0x30, OtherHash(2, alg))})));
    CAsnSequence<CAsnCrlOcspRef> crl_refs;
    ASSERT_EQ(EncodeFromChain(crl_refs, chain, oid), 0u);
    EXPECT_EQ(Encoded(crl_refs),
              Tlv(0x30, Concat({CrlOcspRef({3}, alg), CrlOcspRef({3, 4}, alg), FromHex("30 00")})));
  }
  CAsnSequence<CAsnBlob> cert_values;
  ASSERT_EQ(EncodeFromChainCerts(cert_values, chain), 0u);
  EXPECT_EQ(Encoded(cert_values), Tlv(0x30, Concat({der_[0], der_[1], der_[2]})));
  // A CRL serving two elements is written once per element, base before delta.
  CAsnRevocationValues crl_values;
  ASSERT_EQ(crl_values.EncodeFromChainCrls(chain), 0u);
  const Bytes expected = Tlv(0x30, Tlv(0xA0, Tlv(0x30, Concat({der_[3], der_[3], der_[4]}))));
  EXPECT_EQ(Encoded(crl_values), expected);
  ASSERT_TRUE(WriteFileBytes(dir_ / "values.der", Encoded(crl_values)));
  EXPECT_TRUE(
      RunProcess({"openssl", "asn1parse", "-inform", "DER", "-noout", "-in", dir_ / "values.der"})
          .ok());
  // Round trip: what is written reads back element for element.
  const Bytes written = Encoded(crl_values);
  CAsnRevocationValues read;
  ASSERT_EQ(read.DecodeAt(written.data(), written.size(), 1, 0), 0u);
  ASSERT_EQ(read.crlVals.inner.elements.size(), 3u);
  EXPECT_EQ(Encoded(read.crlVals.inner.elements[2]), der_[4]);
}

TEST_F(CadesEncodeTest, GivenCrlsFixedFormsAndRefusals) {
  const CAsnEncodedInput* one[] = {&input_[3]};
  CAsnSequence<CAsnCrlOcspRef> refs;
  ASSERT_EQ(EncodeFromCrls(refs, one, 1, "1.3.14.3.2.26"), 0u);
  EXPECT_EQ(ToHex(Encoded(refs)).substr(0, 41), "30 20 30 1E A0 1C 30 1A 30 18 30 16 04 14");
  EXPECT_EQ(Encoded(refs), Tlv(0x30, CrlOcspRef({3}, "sha1")));

  CAsnRevocationValues none;
  ASSERT_EQ(none.EncodeFromCrls(nullptr, 0), 0u);
  EXPECT_EQ(ToHex(Encoded(none)), "30 04 A0 02 30 00");
  CAsnRevocationValues given;
  ASSERT_EQ(given.EncodeFromCrls(one, 1), 0u);
  EXPECT_EQ(Encoded(given), Tlv(0x30, Tlv(0xA0, Tlv(0x30, der_[3]))));

  const CAsnChainElementRecord elements[] = {{input_[0], nullptr}};
  const CAsnSimpleChainRecord simple[] = {{elements, 1}};
  const CAsnChainRecord chain{simple, 1};
  const CAsnChainRecord empty{nullptr, 0};
  struct Case {
    const char* what;
    DWORD expected;
    DWORD (*run)(const CAsnChainRecord&, const CAsnChainRecord&, const CAsnEncodedInput* const*);
  } cases[] = {
      {"SHA-224 has no digest here", 42,
       [](const CAsnChainRecord& c, const CAsnChainRecord&, const CAsnEncodedInput* const*) {
         CAsnSequence<CAsnOtherCertID> r;
         const DWORD e = EncodeFromChain(r, c, "2.16.840.1.101.3.4.2.4", 0);
         return e ? (r.data == nullptr ? e : 0u) : 0u;
       }},
      {"first past the chain's end", 31,
       [](const CAsnChainRecord& c, const CAsnChainRecord&, const CAsnEncodedInput* const*) {
         CAsnSequence<CAsnOtherCertID> r;
         return EncodeFromChain(r, c, "1.3.14.3.2.26", 2);
       }},
      {"first at the end: no references", 0,
       [](const CAsnChainRecord& c, const CAsnChainRecord&, const CAsnEncodedInput* const*) {
         CAsnSequence<CAsnOtherCertID> r;
         const DWORD e = EncodeFromChain(r, c, "1.3.14.3.2.26", 1);
         return e ? e : (ToHex(Encoded(r)) == "30 00" ? 0u : 99u);
       }},
      {"a chain without simple chains", 31,
       [](const CAsnChainRecord&, const CAsnChainRecord& e, const CAsnEncodedInput* const*) {
         CAsnSequence<CAsnBlob> r;
         return EncodeFromChainCerts(r, e);
       }},
      {"a missing CRL", 31,
       [](const CAsnChainRecord&, const CAsnChainRecord&, const CAsnEncodedInput* const*) {
         const CAsnEncodedInput* missing[] = {nullptr};
         CAsnRevocationValues r;
         return r.EncodeFromCrls(missing, 1);
       }},
      {"references are never decoded", 32,
       [](const CAsnChainRecord&, const CAsnChainRecord&, const CAsnEncodedInput* const*) {
         const Bytes der = FromHex("30 02 30 00");
         CAsnSequence<CAsnCrlOcspRef> r;
         return r.DecodeAt(der.data(), der.size(), 1, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(chain, empty, one), c.expected);
  }
}

}  // namespace
