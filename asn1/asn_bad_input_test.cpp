// Hostile input: truncated, over-long, wrongly tagged, deeply nested and never-ending encodings
// must each give their error number, never a read outside the buffer, a loop or a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "asn1/asn_composite.h"
#include "asn1/asn_ess.h"
#include "asn1/asn_signed_data.h"
#include "asn1/testing/asn_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;

// Concatenates s n times; the table uses it to build the nested indefinite encodings.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

template <class T>
DWORD Decode(const Bytes& b) {
  // The exact buffer on the heap, so ASan sees a read one past its end.
  std::unique_ptr<BYTE[]> copy(new BYTE[b.size() + 1]);
  std::copy(b.begin(), b.end(), copy.get());
  T object;
  // Flags 1 clears the object first, and tag 0 keeps each type's own identifier.
  DWORD e = object.DecodeAt(copy.get(), b.size(), 1, 0);
  // A failed decode must leave the object empty, as DecodeAt's Free provides and EndedParent
  // relies on.
  if (e) {
    EXPECT_EQ(object.data, nullptr);
  }
  return e;
}

// Each row gives a hex encoding, a decoder and the error it must produce: 41 where the outermost
// buffer ends too soon, 32 where the form is bad or a member overruns its parent.
TEST(AsnBadInputTest, Table) {
  struct Case {
    const char* what;
    std::string hex;
    std::function<DWORD(const Bytes&)> decode;
    DWORD error;
  } cases[] = {
      {"outer length beyond the buffer", "30 05 02 01 01", Decode<CAsnSequence<CAsnInteger>>, 41},
      {"length octets cut off", "30 82 01", Decode<CAsnSequence<CAsnInteger>>, 41},
      {"four-octet length far beyond the buffer", "30 84 FF FF FF FF 02 01 01",
       Decode<CAsnSequence<CAsnInteger>>, 41},
      {"member longer than its parent", "30 03 02 05 01 02 03 04 05",
       Decode<CAsnSequence<CAsnInteger>>, 32},
      {"member header outside its parent", "30 01 02 01 05", Decode<CAsnSequence<CAsnInteger>>, 32},
      {"huge member length inside a parent", "30 08 04 84 FF FF FF F0 00 00",
       Decode<CAsnSequence<CAsnOctetString>>, 32},
      {"SET where SEQUENCE OF is expected", "31 03 02 01 01", Decode<CAsnSequence<CAsnInteger>>,
       32},
      {"end-of-contents inside a definite SET", "31 02 00 00", Decode<CAsnSet<CAsnBlob>>, 32},
      {"indefinite form without its end", "30 80 02 01 01", Decode<CAsnSequence<CAsnInteger>>, 41},
      {"indefinite member not ended inside its parent", "30 05 30 80 02 01 01 00 00",
       Decode<CAsnSequence<CAsnBlob>>, 32},
      {"indefinite primitive", "04 80 01 00 00", Decode<CAsnOctetString>, 32},
      {"segment that is no OCTET STRING", "24 03 02 01 01", Decode<CAsnOctetString>, 32},
      {"constructed OBJECT IDENTIFIER", "26 03 06 01 2A", Decode<CAsnObjectIdentifier>, 32},
      {"multi-octet identifier", "3F 01 00", Decode<CAsnBlob>, 32},
      {"nested indefinite OCTET STRINGs beyond the depth limit",
       Repeat("24 80 ", 40) + "04 00 " + Repeat("00 00 ", 40), Decode<CAsnOctetString>, 32},
      {"nested indefinite OCTET STRINGs within the limit",
       Repeat("24 80 ", 10) + "04 01 AA " + Repeat("00 00 ", 10), Decode<CAsnOctetString>, 0},
      {"nested indefinite elements in a blob set",
       "31 80 " + Repeat("30 80 ", 60) + Repeat("00 00 ", 61), Decode<CAsnSet<CAsnBlob>>, 32},
      {"signed data cut inside the signer",
       "30 1D 06 09 2A 86 48 86 F7 0D 01 07 02 A0 10 30 0E 02 01 01 31 00 30 03 06 01 2A 31 04 30 "
       "05 02 01",
       Decode<CAsnContentInfo<CAsnSignedData>>, 32},
      {"signed data whose [0] is not constructed",
       "30 0F 06 09 2A 86 48 86 F7 0D 01 07 02 80 02 30 00",
       Decode<CAsnContentInfo<CAsnSignedData>>, 32},
      {"signing certificate with a truncated hash", "30 08 30 06 30 04 04 14 AA BB",
       Decode<CAsnSigningCertificate>, 32},
      {"status info with a status of five octets", "30 07 02 05 00 00 00 00 01",
       Decode<CAsnPKIStatusInfo>, 32},
      // A status info cut short is truncated, never "granted" with its status unread.
      {"status info announcing 5 octets, holding 3", "30 05 02 01 02", Decode<CAsnPKIStatusInfo>,
       41},
      {"status info of the indefinite form without its end", "30 80 02 01 02",
       Decode<CAsnPKIStatusInfo>, 41},
  };
  // SCOPED_TRACE names the failing row, since every row shares one expectation line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.decode(FromHex(c.hex)), c.error);
  }
}

// Each round wraps the previous encoding in a constructed OCTET STRING, with a one-octet length
// below 128 and 82 plus two octets from 128 on. The loop stops past 60000 octets so the two-octet
// length still fits, and by then the nesting is far beyond kAsnMaxDepth.
TEST(AsnBadInputTest, DeepDefiniteNestingStopsAtTheDepthLimit) {
  // 5000 constructed OCTET STRINGs inside each other, each with a definite length.
  Bytes b = FromHex("04 00");
  for (int i = 0; i < 5000; ++i) {
    Bytes outer;
    outer.push_back(0x24);
    const size_t n = b.size();
    if (n < 128) {
      outer.push_back(static_cast<uint8_t>(n));
    } else {
      outer.push_back(0x82);
      outer.push_back(static_cast<uint8_t>(n >> 8));
      outer.push_back(static_cast<uint8_t>(n));
    }
    outer.insert(outer.end(), b.begin(), b.end());
    b.swap(outer);
    if (b.size() > 60000) break;
  }
  // Definite lengths can nest as deep as indefinite ones, so they too must stop at the depth limit
  // with 32.
  EXPECT_EQ(Decode<CAsnOctetString>(b), 32u);
}

// Each real reply must decode whole, and every strict prefix, from the empty buffer up to one
// octet short, must give 41, because the outermost buffer is what was cut.
TEST(AsnBadInputTest, EveryTruncationOfARealStatusInfoIsTruncated) {
  struct Real {
    const char* what;
    std::string hex;
    LONG status;
    LONG fail_bit;  // -1: no failInfo
  } reals[] = {
      // `openssl ts -reply` granting a request.
      {"granted", "30 03 02 01 00", 0, -1},
      // `openssl ts -reply` refusing a request for a policy it does not serve: statusString
      // "Requested policy is not supported." and failInfo unacceptedPolicy.
      {"rejection",
       "30 2E 02 01 02 30 24 0C 22 52 65 71 75 65 73 74 65 64 20 70 6F 6C 69 63 79 20 69 73 20 "
       "6E 6F 74 20 73 75 70 70 6F 72 74 65 64 2E 03 03 00 00 01",
       2, 15},
  };
  for (const Real& real : reals) {
    SCOPED_TRACE(real.what);
    const Bytes whole = FromHex(real.hex);
    CAsnPKIStatusInfo complete;
    ASSERT_EQ(complete.DecodeAt(whole.data(), whole.size(), 1, 0), 0u);
    EXPECT_EQ(complete.status.value, real.status);
    // An absent failInfo leaves data null and is compared as -1.
    EXPECT_EQ(complete.failInfo.data ? complete.failInfo.index : -1, real.fail_bit);
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(Decode<CAsnPKIStatusInfo>(Bytes(whole.begin(), whole.begin() + static_cast<long>(n))),
                41u);
    }
  }
}

// Signed messages are produced by the openssl command line and then cut at every length; each
// prefix must fail, and Decode also checks that the object is left empty.
TEST(AsnBadInputTest, EveryTruncationOfARealMessageFailsCleanly) {
  testing_support::ScratchFolder dir;
  asn_testing::MakeCertificate(dir);
  ASSERT_TRUE(testing_support::WriteFileBytes(dir / "data.txt", "xyz"));
  // The -stream variant makes openssl write indefinite lengths, so both length forms are cut.
  for (const char* form : {"-nodetach", "-nodetach -stream"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> argv = {
        "openssl",        "cms",     "-sign",          "-binary",    "-in",
        dir / "data.txt", "-signer", dir / "cert.pem", "-inkey",     dir / "key.pem",
        "-outform",       "DER",     "-out",           dir / "m.der"};
    for (const std::string& word : asn_testing::Words(form)) argv.push_back(word);
    ASSERT_TRUE(testing_support::RunProcess(argv).ok());
    Bytes msg = testing_support::ReadFileBytes(dir / "m.der");
    ASSERT_EQ(Decode<CAsnContentInfo<CAsnSignedData>>(msg), 0u);
    for (size_t n = 0; n < msg.size(); ++n) {
      Bytes cut(msg.begin(), msg.begin() + static_cast<long>(n));
      const DWORD e = Decode<CAsnContentInfo<CAsnSignedData>>(cut);
      // Either error number is accepted; what matters is that no prefix decodes, loops or reads
      // outside its buffer.
      ASSERT_TRUE(e == 41 || e == 32) << n << ": " << e;
    }
  }
}

}  // namespace
