// Reading CAdES certificate and revocation values: whole DER elements made by openssl come back
// byte for byte; a RevocationValues without crlVals first is refused.
#include "asn1/asn_cades.h"

#include <gtest/gtest.h>

#include "asn1/testing/asn_test_util.h"

namespace {

using asn_testing::Bytes;
using asn_testing::Concat;
using asn_testing::FromHex;
using asn_testing::TempDir;
using asn_testing::Tlv;

Bytes Encoded(const CAsn& a) { return Bytes(a.data, a.data + a.length); }

TEST(CadesValuesTest, CertificateAndRevocationValuesKeepEveryElementAsEncoded) {
  TempDir dir;
  asn_testing::MakeCertificate(dir);
  const Bytes cert = asn_testing::ReadFile(dir / "cert.der");
  ASSERT_GT(cert.size(), 200u);

  const Bytes values = Tlv(0x30, Concat({cert, cert}));
  asn_testing::WriteFile(dir / "values.der", values);
  ASSERT_EQ(asn_testing::RunCommand("openssl asn1parse -inform DER -in " + (dir / "values.der") +
                                    " -noout"),
            0);
  CAsnSequence<CAsnBlob> certificates;
  ASSERT_EQ(certificates.DecodeAt(values.data(), values.size(), 1, 0), 0u);
  ASSERT_EQ(certificates.elements.size(), 2u);
  EXPECT_EQ(Encoded(certificates.elements[1]), cert);

  // crlVals, then OCSP values that are not read.
  const Bytes revocation =
      Tlv(0x30, Concat({Tlv(0xA0, Tlv(0x30, Concat({cert, cert, cert}))),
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
      {"30 04 A0 02 30 00", 0, 0},                 // crlVals with no CRL
      {"30 06 A1 04 30 02 05 00", 32, 0},          // OCSP values first
      {"30 00", 32, 0},                            // no crlVals at all
      {"31 04 A0 02 30 00", 32, 0},                // not a SEQUENCE
      {"30 06 A0 04 30 02 05", 41, 0},             // truncated inside a CRL
      {"30 08 A0 06 30 04 05 00 05 00", 0, 2},     // elements of any identifier are kept raw
      {"30 05 A0 03 30 01 05 00", 32, 0},          // element longer than its SEQUENCE OF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes der = FromHex(c.hex);
    CAsnRevocationValues values;
    EXPECT_EQ(values.DecodeAt(der.data(), der.size(), 1, 0), c.expected);
    EXPECT_EQ(values.crlVals.inner.elements.size(), c.crls);
  }
}

}  // namespace
