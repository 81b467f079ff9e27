// Tests of the ESS signing-certificate values against openssl-built DER and `openssl dgst`.
#include "asn1/asn_ess.h"

#include <gtest/gtest.h>

#include <string>

#include "asn1/testing/asn_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;
using asn_testing::ToHex;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScratchFolder;

std::string Hex(const CAsn& a) { return ToHex(a.data, a.length); }

// Digest of a file as `openssl dgst` gives it, in hex without blanks.
std::string Dgst(const std::string& md, const std::string& file) {
  // With -r, openssl prints the digest first and then a blank, so the text up to the first blank
  // is the hex digest alone.
  const testing_support::ProcessResult dgst = RunProcess({"openssl", "dgst", "-" + md, "-r", file});
  EXPECT_TRUE(dgst.ok()) << dgst.err;
  return dgst.out.substr(0, dgst.out.find(' '));
}

// DER of an openssl -genconf description.
Bytes GenConf(const ScratchFolder& dir, const std::string& conf) {
  // Failures are expectations, not assertions, so the test goes on and compares against whatever
  // file was read back.
  EXPECT_TRUE(testing_support::WriteFileBytes(dir / "gen.cnf", conf));
  EXPECT_TRUE(RunProcess({"openssl", "asn1parse", "-genconf", dir / "gen.cnf", "-noout", "-out",
                          dir / "gen.der"})
                  .ok());
  return ReadFileBytes(dir / "gen.der");
}

class EssTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asn_testing::InstallTestHash();
    asn_testing::MakeCertificate(dir_);
    der_ = ReadFileBytes(dir_ / "cert.der");
    // input_ points into der_, so der_ must stay unchanged while input_ is used; both live as long
    // as the fixture.
    input_ = {der_.data(), static_cast<DWORD>(der_.size())};
  }
  ScratchFolder dir_;
  Bytes der_;
  CAsnEncodedInput input_{};
};

TEST_F(EssTest, SigningCertificateV1IsTheSha1OfTheCertificate) {
  const CAsnEncodedInput* records[] = {&input_};
  CAsnSigningCertificate sc;
  ASSERT_EQ(sc.EncodeValues(records, 1, "1.3.14.3.2.26"), 0u);
  Bytes expected =
      GenConf(dir_,
              "asn1=SEQUENCE:sc\n[sc]\ncerts=SEQUENCE:certs\n[certs]\nid=SEQUENCE:id\n[id]\n"
              "hash=FORMAT:HEX,OCTETSTRING:" +
                  Dgst("sha1", dir_ / "cert.der") + "\n");
  EXPECT_EQ(Hex(sc), ToHex(expected));
  // Lengths nest by two-octet headers: 14 (20 SHA-1 octets), 16 = 2 + 20, 18 = 2 + 22, 1A = 2 +
  // 24.
  EXPECT_EQ(ToHex(sc.data, 8), "30 1A 30 18 30 16 04 14");
  // One buffer, owned by the outermost object; every member points into it.
  EXPECT_TRUE(sc.ownsData);
  ASSERT_EQ(sc.certs.elements.size(), 1u);
  const CAsnESSCertID& built = sc.certs.elements[0];
  // Each nesting level adds its two header octets, hence offsets 2, 4 and 8.
  EXPECT_EQ(sc.certs.data, sc.data + 2);
  EXPECT_EQ(built.data, sc.data + 4);
  EXPECT_EQ(built.certHash.content, sc.data + 8);
  EXPECT_FALSE(sc.certs.ownsData || built.ownsData || built.certHash.ownsData ||
               built.certHash.header.ownsData);

  CAsnSigningCertificate back;
  // Decoding reads in place, so the decoded certHash content points back into sc's buffer.
  ASSERT_EQ(back.DecodeAt(sc.data, sc.length, 1, 0), 0u);
  ASSERT_EQ(back.certs.elements.size(), 1u);
  // GetAt returns a second view on the same bytes, so its content is still sc.data + 8.
  CAsnESSCertID id = back.certs.GetAt(0);
  EXPECT_EQ(id.certHash.header.value, 20u);
  EXPECT_EQ(id.certHash.content, sc.data + 8);
}

TEST_F(EssTest, SigningCertificateV2AlwaysWritesTheHashAlgorithm) {
  struct Case {
    const char* oid;
    const char* name;  // openssl's names for the OID and the digest
  } cases[] = {
      {"2.16.840.1.101.3.4.2.1", "sha256"},  // the DEFAULT, written all the same
      {"2.16.840.1.101.3.4.2.2", "sha384"},
      {"2.16.840.1.101.3.4.2.3", "sha512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CAsnEncodedInput* records[] = {&input_};
    CAsnSigningCertificateV2 sc;
    ASSERT_EQ(sc.EncodeValues(records, 1, c.oid), 0u);
    Bytes expected = GenConf(
        dir_, std::string("asn1=SEQUENCE:sc\n[sc]\ncerts=SEQUENCE:certs\n[certs]\n"
                          "id=SEQUENCE:id\n[id]\nalg=SEQUENCE:alg\nhash=FORMAT:HEX,OCTETSTRING:") +
                  Dgst(c.name, dir_ / "cert.der") + "\n[alg]\noid=OID:" + c.name + "\nnull=NULL\n");
    EXPECT_EQ(Hex(sc), ToHex(expected));
    CAsnSigningCertificateV2 back;
    ASSERT_EQ(back.DecodeAt(sc.data, sc.length, 1, 0), 0u);
    // The OID read back comes from the hashAlgorithm that was written, since it is present even
    // for sha256.
    EXPECT_STREQ(back.certs.GetAt(0).HashAlgorithmOid(), c.oid);
  }
}

TEST_F(EssTest, UnknownHashGives42AndAnEmptyObject) {
  const CAsnEncodedInput* records[] = {&input_};
  // A dotted OID that is unknown, another that is unknown, and text that is not an OID must each
  // give 42.
  const char* oids[] = {"1.2.3.4", "2.16.840.1.101.3.4.2.4", "not an oid"};
  for (const char* oid : oids) {
    SCOPED_TRACE(oid);
    CAsnSigningCertificate v1;
    EXPECT_EQ(v1.EncodeValues(records, 1, oid), 42u);
    EXPECT_EQ(v1.data, nullptr);
    CAsnSigningCertificateV2 v2;
    EXPECT_EQ(v2.EncodeValues(records, 1, oid), 42u);
    EXPECT_EQ(v2.data, nullptr);
    // EncodeEach resets on failure, so no half-built elements remain.
    EXPECT_TRUE(v2.certs.elements.empty());
  }
}

TEST_F(EssTest, SeveralCertificatesFollowEachOtherInTheOneBuffer) {
  const CAsnEncodedInput* records[] = {&input_, &input_, &input_};
  CAsnSigningCertificateV2 sc;
  ASSERT_EQ(sc.EncodeValues(records, 3, "2.16.840.1.101.3.4.2.1"), 0u);
  ASSERT_EQ(sc.certs.elements.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(sc.certs.elements[i].data,
              sc.certs.elements[i - 1].data + sc.certs.elements[i - 1].length);
    EXPECT_EQ(Hex(sc.certs.elements[i]), Hex(sc.certs.elements[0]));
  }
  EXPECT_EQ(sc.certs.elements[2].data + sc.certs.elements[2].length, sc.data + sc.length);
  // Each element is 2 + 15 + 34 = 51 octets; 3 × 51 = 153 = 0x99 needs the long form 81 99, so
  // certs takes 156 = 0x9C octets in all, and 159 = 6 + 153 overall.
  EXPECT_EQ(ToHex(sc.data, 6), "30 81 9C 30 81 99");  // then three elements of 51 octets
  EXPECT_EQ(sc.length, 6u + 3u * 51u);
}

TEST(EssValueTest, EmptyListEncodes) {
  CAsnSigningCertificate sc;
  ASSERT_EQ(sc.EncodeValues(nullptr, 0, "1.3.14.3.2.26"), 0u);
  // No records give the empty certs 30 00 inside an outer SEQUENCE of length 2.
  EXPECT_EQ(Hex(sc), "30 02 30 00");
}

TEST(EssValueTest, DecodesWhatTheStandardsAllow) {
  Bytes h32(32, 0xAB);
  std::string hex32 = ToHex(h32);
  struct Case {
    std::string der;
    bool v2;
    DWORD error;
    const char* oid;  // v2: the algorithm read
  } cases[] = {
      // v2 without hashAlgorithm: the DEFAULT sha256
      {"30 26 30 24 30 22 04 20 " + hex32, true, 0, "2.16.840.1.101.3.4.2.1"},
      // v2 with SHA-512 named
      {"30 35 30 33 30 31 30 0D 06 09 60 86 48 01 65 03 04 02 03 05 00 04 20 " + hex32, true, 0,
       "2.16.840.1.101.3.4.2.3"},
      // v2 whose first member is neither AlgorithmIdentifier nor OCTET STRING
      {"30 08 30 06 30 04 02 02 01 02", true, 32, nullptr},
      // v2 with hashAlgorithm and no certHash
      {"30 13 30 11 30 0F 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00", true, 41, nullptr},
      // v1 with issuerSerial after certHash and policies after certs
      {"30 2B 30 24 30 22 04 14 " + ToHex(Bytes(20, 0xCD)) +
           " 30 0A 30 04 A4 02 30 00 02 02 01 00"
           " 30 03 06 01 2A",
       false, 0, nullptr},
      // v1 whose ESSCertID starts with something else
      {"30 07 30 05 30 03 02 01 01", false, 32, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    Bytes b = FromHex(c.der);
    if (c.v2) {
      CAsnSigningCertificateV2 sc;
      ASSERT_EQ(sc.DecodeAt(b.data(), b.size(), 1, 0), c.error);
      if (c.error) {
        // A failed decode clears the object, so data is null.
        EXPECT_EQ(sc.data, nullptr);
        continue;
      }
      ASSERT_EQ(sc.certs.elements.size(), 1u);
      EXPECT_STREQ(sc.certs.GetAt(0).HashAlgorithmOid(), c.oid);
      EXPECT_EQ(sc.certs.GetAt(0).certHash.header.value, 32u);
    } else {
      CAsnSigningCertificate sc;
      ASSERT_EQ(sc.DecodeAt(b.data(), b.size(), 1, 0), c.error);
      if (c.error) continue;
      ASSERT_EQ(sc.certs.elements.size(), 1u);
      // certHash content is read in place; its 20 octets are compared, while the issuerSerial and
      // policies after it are skipped.
      EXPECT_EQ(ToHex(sc.certs.GetAt(0).certHash.content, 20), ToHex(Bytes(20, 0xCD)));
    }
  }
}

}  // namespace
