// Signing through the create core, checked with the openssl tool: CAdES verification, the four
// signed attributes, the ESS certificate hash, signer order, and adding signatures into a file.
#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>

#include "asn1/asn_signed_data.h"
#include "crypto/create/create_sign.h"
#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/create_shared/present_pages.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/engine/vd_action.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/code_page.h"
#include "tests/support/read_file.h"

namespace create_sign_test {
namespace {

using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

class SignTest : public EngineTest {
 protected:
  // Verify: openssl cms -verify -cades of the DER message (with `content` when detached);
  // returns the content openssl hands out, or "<failed>".
  // `signer_file`: the signer's certificate for a message that carries none.
  std::string Verify(const std::string& der, const std::string& content = "",
                     const std::string& signer_file = "") {
    EXPECT_TRUE(WriteFileBytes(dir_ / "msg.der", der));
    std::vector<std::string> args{"cms", "-verify", "-binary", "-cades", "-inform", "DER",
                                  "-in", (dir_ / "msg.der").string(), "-CAfile",
                                  Pki("ca-chain.pem").string(), "-out",
                                  (dir_ / "out.bin").string()};
    if (!content.empty()) {
      EXPECT_TRUE(WriteFileBytes(dir_ / "content.bin", content));
      args.insert(args.end(), {"-content", (dir_ / "content.bin").string()});
    }
    if (!signer_file.empty()) args.insert(args.end(), {"-certfile", signer_file});
    int status = -1;
    Openssl(args, &status);
    return status == 0 ? ReadFileText(dir_ / "out.bin") : "<failed>";
  }
  std::string Print(const std::string& der) {
    EXPECT_TRUE(WriteFileBytes(dir_ / "print.der", der));
    return Openssl({"cms", "-cmsout", "-print", "-inform", "DER", "-in",
                    (dir_ / "print.der").string()});
  }
  // SignedAttrOids: the OIDs of each SignerInfo's signed attributes, as openssl prints them.
  static std::vector<std::vector<std::string>> SignedAttrOids(const std::string& print) {
    std::vector<std::vector<std::string>> out;
    bool in = false;
    std::istringstream lines(print);
    std::string line;
    static const std::regex object(R"(object: .*\(([0-9.]+)\))");
    while (std::getline(lines, line)) {
      if (line.find(" signedAttrs:") != std::string::npos) {  // not unsignedAttrs
        in = true;
        out.emplace_back();
      } else if (line.find("signatureAlgorithm:") != std::string::npos ||
                 line.find("unsignedAttrs:") != std::string::npos) {
        in = false;
      }
      std::smatch m;
      if (in && std::regex_search(line, m, object)) out.back().push_back(m[1]);
    }
    return out;
  }
  // EssCertHashes: the certHash of every ESS attribute, upper-case hex, from openssl asn1parse.
  std::vector<std::string> EssCertHashes(const std::string& der) {
    EXPECT_TRUE(WriteFileBytes(dir_ / "parse.der", der));
    const std::string listing =
        Openssl({"asn1parse", "-inform", "DER", "-in", (dir_ / "parse.der").string()});
    std::vector<std::string> out;
    std::istringstream lines(listing);
    std::string line;
    bool after = false;
    while (std::getline(lines, line)) {
      if (line.find("id-smime-aa-signingCertificate") != std::string::npos) after = true;
      const auto hex = line.find("[HEX DUMP]:");
      if (after && hex != std::string::npos) {
        out.push_back(line.substr(hex + 11));
        after = false;
      }
    }
    return out;
  }
  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
};

TEST_F(SignTest, WhatWeSignVerifiesWithCadesAndCarriesExactlyTheFourAttributes) {
  AddToMy("sign");
  EXPECT_TRUE(WriteFileBytes(dir_ / "a.txt", "first file\n"));
  EXPECT_TRUE(WriteFileBytes(dir_ / "b.bin", std::string("\0\x01\x02 second", 10)));
  const std::u16string files = platform::text::Utf8ToUtf16((dir_ / "a.txt").string() + "|" +
                                                           (dir_ / "b.bin").string());
  struct Case {
    const char* name;
    SHORT hash, cert_hash;
    DWORD flags;
    const char* ess_oid;
    const char* digest;  // openssl name of the certHash digest
  } cases[] = {
      // SHA-1 everywhere: ESS v1 (.2.12), attached text.
      {"sha1 attached", 4, 4, vdSign, "1.2.840.113549.1.9.16.2.12", "sha1"},
      // SHA-256: ESS v2 (.2.47), detached text.
      {"sha256 detached", 6, 6, vdSign | vdDetached, "1.2.840.113549.1.9.16.2.47", "sha256"},
      // A file bundle, attached, signed with SHA-256.
      {"sha256 bundle", 6, 6, vdSign | vdFile, "1.2.840.113549.1.9.16.2.47", "sha256"},
      // Detached over the plain files, SHA-512 digest with a SHA-384 certificate hash.
      {"sha512 bundle detached", 8, 7, vdSign | vdFile | vdDetached,
       "1.2.840.113549.1.9.16.2.47", "sha384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->CfgSignatureHashAlgorithmNumber = c.hash;
    engine_->CfgSigningCertificateHashAlgorithmNumber = c.cert_hash;
    const bool file = (c.flags & vdFile) != 0;
    std::u16string out;
    ASSERT_EQ(Run(c.flags, file ? files : u"Příliš žluťoučký kůň", &out), 0);
    const std::string der = Unbase64(out);
    const std::string data(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                           engine_->lastMessageLength);
    if (file && (c.flags & vdDetached)) {
      EXPECT_EQ(data, ReadFileText(dir_ / "a.txt") + ReadFileText(dir_ / "b.bin"));
    }
    EXPECT_EQ(Verify(der, (c.flags & vdDetached) ? data : ""), data);
    const auto attrs = SignedAttrOids(Print(der));
    ASSERT_EQ(attrs.size(), 1u);
    std::vector<std::string> sorted = attrs[0];
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected{"1.2.840.113549.1.9.3", "1.2.840.113549.1.9.4",
                                      "1.2.840.113549.1.9.5", c.ess_oid};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    const auto hashes = EssCertHashes(der);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0], Upper(Sha(c.digest, Pki("sign.cert.der"))));
  }
}

// A file of more than one read piece, signed detached with its digest made while it is read, with
// and without the kernel making each piece's pages present ahead of the read.
TEST_F(SignTest, LargeFileSignedDetachedWhileReadVerifies) {
  AddToMy("sign");
  engine_->CfgSignatureHashAlgorithmNumber = 6;
  engine_->CfgSigningCertificateHashAlgorithmNumber = 6;
  std::string content((9u << 20) + 5, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>((i * 2654435761u) >> 24);
  ASSERT_TRUE(WriteFileBytes(dir_ / "large.bin", content));
  const std::u16string file = platform::text::Utf8ToUtf16((dir_ / "large.bin").string());
  for (const bool help : {true, false}) {
    SCOPED_TRACE(help ? "pages made present ahead" : "without the kernel's help");
    std::optional<vardec::ScopedNoMakePresent> no_help;
    if (!help) no_help.emplace();
    std::u16string out;
    ASSERT_EQ(Run(vdSign | vdFile | vdDetached, file, &out), 0);
    const std::string kept(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                           engine_->lastMessageLength);
    EXPECT_TRUE(kept == content);  // the file stays the last message
    EXPECT_TRUE(Verify(Unbase64(out), content) == content);
  }
}

TEST_F(SignTest, SignersFollowSlotOrderShareOneSigningTimeAndCertificatesComeOnce) {
  const CertContextRef sign = AddToMy("sign");        // serial 3001
  const CertContextRef revoked = AddToMy("revoked");  // serial 3005
  engine_->CfgSignatureHashAlgorithmNumber = 6;
  engine_->CfgSigningCertificateHashAlgorithmNumber = 6;
  struct Case {
    const char* name;
    CertContextRef first, second;
    std::vector<std::string> serials;  // as openssl prints them, in SignerInfo order
    size_t certs;
  } cases[] = {
      // The DER order of the certificates is the reverse of the slot order.
      {"reverse", revoked, sign, {"12293", "12289"}, 2},
      {"same certificate twice", sign, sign, {"12289", "12289"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->signatureSlots.resize(2);
    engine_->signatureSlots[0].signingCert = c.first;
    engine_->signatureSlots[1].signingCert = c.second;
    std::u16string out;
    ASSERT_EQ(Run(vdSign | vdUseLastCerts, u"dva podpisy", &out), 0);
    const std::string der = Unbase64(out);
    EXPECT_EQ(Verify(der), "dva podpisy");
    const std::string print = Print(der);
    std::vector<std::string> serials, times;
    static const std::regex serial(R"(serialNumber: (0x)?([0-9A-Fa-f]+))");
    static const std::regex time(R"(UTCTIME:(.*))");
    std::string sids = print.substr(print.find("signerInfos:"));
    for (std::sregex_iterator i(sids.begin(), sids.end(), serial), e; i != e; ++i)
      serials.push_back((*i)[1].matched ? std::to_string(std::stoul((*i)[2], nullptr, 16))
                                        : std::string((*i)[2]));
    for (std::sregex_iterator i(print.begin(), print.end(), time), e; i != e; ++i)
      times.push_back((*i)[1]);
    EXPECT_EQ(serials, c.serials);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], times[1]);
    CAsnContentInfo<CAsnSignedData> ci;
    ASSERT_EQ(ci.DecodeAt(reinterpret_cast<const BYTE*>(der.data()), der.size(), 1, 0), 0u);
    EXPECT_EQ(ci.content.inner.certificates.elements.size(), c.certs);
  }
}

TEST_F(SignTest, AddingIntoASignedFileKeepsTheFirstSignerAndRefusesOtherData) {
  const CertContextRef sign = AddToMy("sign");
  const CertContextRef revoked = AddToMy("revoked");
  engine_->CfgToFile = vdAddIntoPkcs7;  // text form, add into what is there
  const std::filesystem::path path = dir_ / "signed.p7";
  std::u16string paths = platform::text::Utf8ToUtf16(path.string());
  engine_->signatureSlots[0].signingCert = sign;
  ASSERT_EQ(Run(vdSign | vdUseLastCerts | vdToFileAction, u"stejný text", &paths), 0);
  const std::string first = Unbase64(platform::text::Utf8ToUtf16(ReadFileText(path)));
  ASSERT_EQ(Verify(first), platform::text::FromUtf16(u"stejný text", CP_ACP));

  engine_->signatureSlots[0].signingCert = revoked;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  ASSERT_EQ(Run(vdSign | vdUseLastCerts | vdToFileAction, u"stejný text", &paths), 0);
  // The merged message replaced the file whole, keeping its permissions, and left nothing else.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("signed.p7.", 0), std::string::npos);
  const std::string both = Unbase64(platform::text::Utf8ToUtf16(ReadFileText(path)));
  EXPECT_EQ(Verify(both), platform::text::FromUtf16(u"stejný text", CP_ACP));

  CAsnContentInfo<CAsnSignedData> old_ci, new_ci;
  ASSERT_EQ(old_ci.DecodeAt(reinterpret_cast<const BYTE*>(first.data()), first.size(), 1, 0), 0u);
  ASSERT_EQ(new_ci.DecodeAt(reinterpret_cast<const BYTE*>(both.data()), both.size(), 1, 0), 0u);
  ASSERT_EQ(new_ci.content.inner.signerInfos.elements.size(), 2u);
  const CAsn& old_si = old_ci.content.inner.signerInfos.elements[0];
  const CAsn& new_si = new_ci.content.inner.signerInfos.elements[0];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(new_si.data), new_si.length),
            std::string(reinterpret_cast<const char*>(old_si.data), old_si.length));
  EXPECT_EQ(new_ci.content.inner.certificates.elements.size(), 2u);

  const std::string before = Sha("sha256", path);
  EXPECT_EQ(Run(vdSign | vdUseLastCerts | vdToFileAction, u"jiný text", &paths), 37);
  EXPECT_EQ(Sha("sha256", path), before);
}

TEST_F(SignTest, DetachedDerFileGetsASecondSignatureAfterTheFirst) {
  const CertContextRef sign = AddToMy("sign");
  const CertContextRef revoked = AddToMy("revoked");
  engine_->CfgToFile = vdFileDer | vdAddIntoPkcs7;
  const std::filesystem::path path = dir_ / "detached.p7s";
  std::u16string paths = platform::text::Utf8ToUtf16(path.string());
  for (const CertContextRef& cert : {sign, revoked}) {
    engine_->signatureSlots[0].signingCert = cert;
    ASSERT_EQ(Run(vdSign | vdDetached | vdUseLastCerts | vdToFileAction, u"data", &paths), 0);
  }
  const std::string der = ReadFileText(path);
  EXPECT_EQ(Verify(der, "data"), "data");
  const std::string print = Print(der);
  EXPECT_LT(print.find("serialNumber: 12289"), print.find("serialNumber: 12293"));
}

// An attached DER file is written as it is encoded, straight from the content: what lands in
// the file verifies with its content, and a signing that fails leaves the old file as it was
// with nothing beside it.
TEST_F(SignTest, AttachedDerFileIsWrittenWholeOrNotAtAll) {
  AddToMy("sign");
  engine_->CfgToFile = vdFileDer | vdOverwrite;
  const std::filesystem::path path = dir_ / "attached.p7m";
  EXPECT_TRUE(WriteFileBytes(path, "old"));
  std::u16string paths = platform::text::Utf8ToUtf16(path.string());
  ASSERT_EQ(Run(vdSign | vdToFileAction, u"obsah zprávy", &paths), 0);
  EXPECT_EQ(Verify(ReadFileText(path)), platform::text::FromUtf16(u"obsah zprávy", CP_ACP));

  const std::string before = Sha("sha256", path);
  engine_->CfgSignatureHashAlgorithmNumber = 9;
  paths = platform::text::Utf8ToUtf16(path.string());
  EXPECT_EQ(Run(vdSign | vdToFileAction, u"jiný obsah", &paths), 42);
  EXPECT_EQ(Sha("sha256", path), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_FALSE(platform::IsAtomicTempName(entry.path().filename().string())) << entry.path();
}

TEST_F(SignTest, SignatureAlgorithmWithHashAndBadHashNumbers) {
  AddToMy("sign");
  engine_->CfgSign = 0x100;
  engine_->CfgSignatureHashAlgorithmNumber = 6;
  std::u16string out;
  ASSERT_EQ(Run(vdSign, u"x", &out), 0);
  const std::string der = Unbase64(out);
  EXPECT_EQ(Verify(der), "x");
  EXPECT_NE(Print(der).find("1.2.840.113549.1.1.11"), std::string::npos);
  engine_->CfgSign = 0;
  engine_->CfgSignatureHashAlgorithmNumber = 9;
  EXPECT_EQ(Run(vdSign, u"x", &out), 42);
  // A mask that selects no operation prepares the certificates and then fails.
  engine_->CfgSignatureHashAlgorithmNumber = 4;
  EXPECT_EQ(Run(vdSign | vdDer, u"x", &out), 6);
  EXPECT_EQ(Run(vdSign, u"", &out), 30);
}


// Hash number 1 is MD2, which only our own code computes: the message digest attribute carries
// RFC 1319's digest of "abc".
TEST_F(SignTest, Md2SignaturesAreMadeWithOurOwnDigest) {
  AddToMy("sign");
  engine_->CfgSignatureHashAlgorithmNumber = 1;
  std::u16string out;
  ASSERT_EQ(Run(vdSign, u"abc", &out), 0);
  const std::string der = Unbase64(out);
  static constexpr char kMd2Oid[] = "\x06\x08\x2A\x86\x48\x86\xF7\x0D\x02\x02";
  static constexpr char kMd2OfAbc[] =
      "\x04\x10\xDA\x85\x3B\x0D\x3F\x88\xD9\x9B\x30\x28\x3A\x69\xE6\xDE\xD6\xBB";
  EXPECT_NE(der.find(std::string(kMd2Oid, sizeof kMd2Oid - 1)), std::string::npos);
  EXPECT_NE(der.find(std::string(kMd2OfAbc, sizeof kMd2OfAbc - 1)), std::string::npos);
}

// A signature loads OpenSSL's legacy provider only when its digest is a legacy one: a SHA-256
// signature of a file leaves it out of the engine's context; an MD4 signature loads it and its
// message digest attribute carries RFC 1320's MD4 of "abc". The rows run in this order on one
// engine.
TEST_F(SignTest, OnlyALegacyDigestLoadsTheLegacyProvider) {
  AddToMy("sign");
  EXPECT_TRUE(WriteFileBytes(dir_ / "data.bin", "abc"));
  const std::u16string file = platform::text::Utf8ToUtf16((dir_ / "data.bin").string());
  static constexpr char kMd4OfAbc[] =
      "\x04\x10\xA4\x48\x01\x7A\xAF\x21\xD8\x52\x5F\xC1\x0A\xE8\x7A\xA6\x72\x9D";
  struct Row {
    const char* what;
    SHORT hash;
    DWORD flags;
    std::u16string input;
    bool loads;
    const char* digest_attribute;  // the DER OCTET STRING of the message digest, when checked
  };
  const Row kRows[] = {
      {"SHA-256, a file detached", 6, vdSign | vdFile | vdDetached, file, false, nullptr},
      {"MD4, a text", 2, vdSign, u"abc", true, kMd4OfAbc},
  };
  OSSL_LIB_CTX* const ctx = engine_->verifyProv->libctx();
  ASSERT_EQ(OSSL_PROVIDER_available(ctx, "legacy"), 0);  // not by the engine's start
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    engine_->CfgSignatureHashAlgorithmNumber = row.hash;
    engine_->CfgSigningCertificateHashAlgorithmNumber = 6;
    std::u16string out;
    ASSERT_EQ(Run(row.flags, row.input, &out), 0);
    EXPECT_EQ(OSSL_PROVIDER_available(ctx, "legacy"), row.loads ? 1 : 0);
    const std::string der = Unbase64(out);
    if (row.digest_attribute != nullptr) {
      EXPECT_NE(der.find(std::string(row.digest_attribute, 18)), std::string::npos);
    } else {
      EXPECT_EQ(Verify(der, "abc"), "abc");
    }
  }
}

TEST_F(SignTest, SignedAttributesAreInDerOrder) {
  AddToMy("sign");
  engine_->CfgSigningCertificateHashAlgorithmNumber = 6;
  std::u16string out;
  ASSERT_EQ(Run(vdSign, u"pořadí", &out), 0);
  const std::string der = Unbase64(out);
  CAsnContentInfo<CAsnSignedData> ci;
  ASSERT_EQ(ci.DecodeAt(reinterpret_cast<const BYTE*>(der.data()), der.size(), 1, 0), 0u);
  const CAsnSignerInfo si = ci.content.inner.signerInfos.GetAt(0);
  std::vector<std::string> attrs;
  for (const auto& a : si.signedAttrs.elements)
    attrs.emplace_back(reinterpret_cast<const char*>(a.data), a.length);
  ASSERT_EQ(attrs.size(), 4u);
  // DER orders SET OF members by their encodings as octet strings.
  std::vector<std::string> sorted = attrs;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& x, const std::string& y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) {
                                          return static_cast<unsigned char>(p) <
                                                 static_cast<unsigned char>(q);
                                        });
  });
  EXPECT_EQ(attrs, sorted);
}

TEST_F(SignTest, CertificateOptionsAndTstInfoContent) {
  const CertContextRef sign = AddToMy("sign");
  const CertContextRef encrypt = AddToAddressBook("encrypt");
  engine_->senderKeyExchangeCert = encrypt;
  const std::string tst_info = "\x30\x03\x02\x01\x01";  // stands for a TSTInfo encoding
  const std::string octets = std::string("\x04\x05", 2) + tst_info;
  struct Case {
    const char* name;
    LONG add_certs;
    DWORD flags;
    std::vector<std::string> certs;  // the certificate set, in order
    const char* content_type;
    size_t attributes;
  } cases[] = {
      // Option 0: no certificate set.
      {"option 0", 0, vdDer, {}, "1.2.840.113549.1.7.1", 4},
      // Option 2: the key-exchange certificate after the signing one.
      {"option 2", 2, vdDer, {"sign", "encrypt"}, "1.2.840.113549.1.7.1", 4},
      // A TSTInfo: its content type and only the ESS attribute besides the two of RFC 5652.
      {"tstinfo", 1, vdDer | vdSignTSTInfo, {"sign"}, "1.2.840.113549.1.9.16.1.4", 3},
  };
  engine_->signatureSlots[0].signingCert = sign;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSignedEncodeInfo info;
    ASSERT_EQ(info.Build(c.add_certs, engine_->signatureSlots, encrypt, c.flags, 6, 6, 0, nullptr),
              0);
    const bool tst = (c.flags & vdSignTSTInfo) != 0;
    const std::string& data = tst ? octets : tst_info;
    std::vector<BYTE> der;
    LONG info_number = 0;
    ASSERT_EQ(vardec::create::EncodeSignedMessage(
                  *engine_, reinterpret_cast<const BYTE*>(data.data()),
                  static_cast<DWORD>(data.size()), &der, info, c.flags, &info_number),
              0);
    const std::string message(der.begin(), der.end());
    // openssl hands out the TSTInfo octets.
    EXPECT_EQ(Verify(message, "", Pki("sign.cert.pem").string()), tst_info);
    const std::string print = Print(message);
    EXPECT_NE(print.find(c.content_type), std::string::npos);
    const auto attrs = SignedAttrOids(print);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].size(), c.attributes);
    CAsnContentInfo<CAsnSignedData> ci;
    ASSERT_EQ(ci.DecodeAt(der.data(), der.size(), 1, 0), 0u);
    const auto& set = ci.content.inner.certificates.elements;
    ASSERT_EQ(set.size(), c.certs.size());
    for (size_t i = 0; i < set.size(); ++i)
      EXPECT_EQ(std::vector<BYTE>(set[i].data, set[i].data + set[i].length),
                testing_support::ReadFileBytes(Pki(c.certs[i] + ".cert.der")));
  }
}

TEST_F(SignTest, AuthenticationStringStartsTheSignedContent) {
  AddToMy("sign");
  std::u16string out;
  ASSERT_EQ(Run(vdSign | vdAuthenticate, u"výzva 42", &out), 0);
  EXPECT_EQ(Verify(Unbase64(out)),
            "NodrimAuthenticationString:\r\n" + platform::text::FromUtf16(u"výzva 42", CP_ACP));
}

}  // namespace
}  // namespace create_sign_test
