// VerifySignedMessage on messages made by the openssl tool: verdicts and numbers per signer,
// certificates from memoryStore, trust only from "ROOT", and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "asn1/asn_oids.h"
#include "crypto/certs/pem_store.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "crypto/decode/verify_signed.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "crypto/validation/signing_cert_attr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using crypt_testing::TestPki;
using platform::crypt::AddDisposition;
using platform::crypt::CertStore;
using testing_support::ReadFileBytes;

// Full path of a fixture PKI file, in the string form the openssl command line takes.
std::string Pki(const std::string& f) { return (TestPki() / f).string(); }

// Each test gets its own user state and scratch folder; SetUp writes two texts differing only in a
// trailing '!', so a detached check against other.txt must fail.
class VerifySignedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", "Příliš žluťoučký kůň\n"));
    EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "other.txt", "Příliš žluťoučký kůň!\n"));
    // Root in ROOT and intermediate in CA give chains from the fixture's end certificates a trust
    // anchor at the default CfgVerify.
    Put(platform::crypt::kStoreRoot, "root-ca");
    Put(platform::crypt::kStoreCa, "intermediate-ca");
  }

  // ASSERT inside a void helper ends only the helper, not the calling test.
  static void Put(const char* store, const std::string& name) {
    ASSERT_TRUE(CertStore::OpenSystem(store)->AddCertificate(
        ReadFileBytes(TestPki() / (name + ".cert.der")), AddDisposition::kAlways));
  }

  // Sign: a DER message by `openssl cms -sign` with the extra arguments.
  std::vector<BYTE> Sign(const std::vector<std::string>& extra, const char* signer = "sign") {
    // -binary keeps the content's bytes as they are; every call writes the same msg.der, so each
    // message is read back before the next Sign.
    std::vector<std::string> argv = {"openssl", "cms", "-sign", "-binary", "-in",
                                     (work_ / "data.txt").string(), "-outform", "DER", "-out",
                                     (work_ / "msg.der").string()};
    // With a null signer the caller passes -signer and -inkey among the extra arguments.
    if (signer != nullptr) {
      argv.insert(argv.end(), {"-signer", Pki(std::string(signer) + ".cert.pem"), "-inkey",
                               Pki(std::string(signer) + ".key.pem")});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    const testing_support::ProcessResult tool = testing_support::RunProcess(argv);
    // EXPECT, not ASSERT: a failed tool run still returns whatever msg.der holds and the test goes
    // on.
    EXPECT_EQ(tool.exit_code, 0) << tool.err;
    return ReadFileBytes(work_ / "msg.der");
  }

  // Verify: runs the verification; with `data` the message is detached and `data` is the
  // content.
  LONG Verify(CCryptoContext& engine, const std::vector<BYTE>& msg, const fs::path* data,
              LONG* info) {
    DWORD flags = vdSign;
    if (data != nullptr) {
      flags |= vdDetached;
      std::vector<BYTE> bytes = ReadFileBytes(*data);
      // One byte more than the file so an empty file still gets an allocation; lastMessage takes
      // ownership of it.
      BYTE* copy = static_cast<BYTE*>(std::malloc(bytes.size() + 1));
      std::memcpy(copy, bytes.data(), bytes.size());
      engine.lastMessage.reset(copy);
      engine.lastMessageLength = static_cast<DWORD>(bytes.size());
    }
    bool early = false;
    // Clears the last error before the call, since the slot errors are built from it.
    SetLastError(0);
    LONG n = vardec::decode::VerifySignedMessage(engine, flags, msg.data(),
                                                 static_cast<DWORD>(msg.size()), info, &early);
    // early_failure must be set exactly when the call failed and slot 0 got no error, that is when
    // the signer loop never ran.
    EXPECT_EQ(early, n != 0 && engine.signatureSlots[0].signatureError == nullptr);
    return n;
  }

  testing_support::ScopedUserState user_;
  testing_support::ScratchFolder scratch_{"nodrim-verify-"};
  fs::path work_ = scratch_.path();
};

// The OID must be in the hash table; the lookup result is not checked for null.
SHORT HashNumber(const char* oid) { return vardec::FindHashByOid(oid)->number; }

// Each row signs data.txt one way; detached rows are checked against the path given, attached rows
// against the message's own content.
TEST_F(VerifySignedTest, VerdictsPerForm) {
  const fs::path data = work_ / "data.txt";
  const fs::path other = work_ / "other.txt";
  struct Row {
    const char* comment;
    std::vector<std::string> sign_args;
    const fs::path* detached_data;  // null: attached
    LONG number;
    const char* digest_oid;
  } rows[] = {
      {"attached, signed attributes, SHA-256", {"-nodetach", "-md", "sha256"}, nullptr, 0,
       "2.16.840.1.101.3.4.2.1"},
      {"attached with SHA-1", {"-nodetach", "-md", "sha1"}, nullptr, 0, "1.3.14.3.2.26"},
      {"CAdES with SHA-256", {"-nodetach", "-cades", "-md", "sha256"}, nullptr, 0,
       "2.16.840.1.101.3.4.2.1"},
      {"CAdES with SHA-1", {"-nodetach", "-cades", "-md", "sha1"}, nullptr, 0, "1.3.14.3.2.26"},
      {"attached without signed attributes", {"-nodetach", "-noattr"}, nullptr, 0,
       "2.16.840.1.101.3.4.2.1"},
      {"detached, the signed data", {"-md", "sha256"}, &data, 0, "2.16.840.1.101.3.4.2.1"},
      // The digest differs: the platform's hash-value code names the failure.
      {"detached, altered data", {"-md", "sha256"}, &other, 1020, "2.16.840.1.101.3.4.2.1"},
      // Without signed attributes the signature value itself fails.
      {"detached without attributes, altered data", {"-noattr"}, &other, 1014,
       "2.16.840.1.101.3.4.2.1"},
      {"signer named by key identifier", {"-nodetach", "-keyid"}, nullptr, 0,
       "2.16.840.1.101.3.4.2.1"},
      {"attached with SHA-512", {"-nodetach", "-md", "sha512"}, nullptr, 0,
       "2.16.840.1.101.3.4.2.3"},
      {"without S/MIME capabilities", {"-nodetach", "-nosmimecap"}, nullptr, 0,
       "2.16.840.1.101.3.4.2.1"},
      {"RSA-PSS", {"-nodetach", "-keyopt", "rsa_padding_mode:pss"}, nullptr, 0,
       "2.16.840.1.101.3.4.2.1"},
      {"RSA-PSS with SHA-384 and a salt of 20",
       {"-nodetach", "-md", "sha384", "-keyopt", "rsa_padding_mode:pss", "-keyopt",
        "rsa_pss_saltlen:20"},
       nullptr, 0, "2.16.840.1.101.3.4.2.2"},
      {"RSA-PSS, detached, altered data", {"-keyopt", "rsa_padding_mode:pss"}, &other, 1020,
       "2.16.840.1.101.3.4.2.1"},
      // Indefinite lengths and the content as a constructed OCTET STRING.
      {"streamed BER", {"-nodetach", "-stream"}, nullptr, 0, "2.16.840.1.101.3.4.2.1"},
      {"signer certificate not in the message nor any store", {"-nodetach", "-nocerts"}, nullptr,
       4003, "2.16.840.1.101.3.4.2.1"},
  };
  // Each row signs afresh and verifies with a new engine at its default CfgVerify.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::vector<BYTE> msg = Sign(row.sign_args);
    CCryptoContext engine;
    LONG info = -1;
    EXPECT_EQ(Verify(engine, msg, row.detached_data, &info), row.number);
    // None of these failures comes from a time stamp, so each carries the signature info set in
    // RecordSignatureError.
    EXPECT_EQ(info, row.number == 0 ? 0 : 1511);
    // One signer, one slot: a slot is added only when another signer follows.
    ASSERT_EQ(engine.signatureSlots.size(), 1u);
    EXPECT_EQ(engine.signatureSlots[0].hashAlgorithm, HashNumber(row.digest_oid));
    ASSERT_TRUE(engine.signatureSlots[0].signatureError);
    EXPECT_EQ(engine.signatureSlots[0].signatureError->GetNumber(), row.number);
    // A digest or signature failure still returns the certificate; only the failed lookup (4003)
    // leaves it null.
    EXPECT_EQ(engine.signatureSlots[0].signingCert != nullptr, row.number != 4003);
    // lastMessage holds the signed data either way.
    if (row.number == 0) {
      // Detached rows hold data.txt as Verify loaded it; attached rows hold the content copied out
      // of the message.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine.lastMessage.get()),
                            engine.lastMessageLength),
                "Příliš žluťoučký kůň\n");
    }
  }
}

TEST_F(VerifySignedTest, EcdsaSignerOfAKeyMadeNow) {
  // A self-signed P-256 certificate valid for two days, written into the scratch folder.
  const fs::path key = work_ / "ec.key.pem", cert = work_ / "ec.cert.pem";
  const testing_support::ProcessResult tool = testing_support::RunProcess(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-subj", "/CN=EC Signer", "-days", "2", "-keyout", key.string(), "-out", cert.string()});
  ASSERT_EQ(tool.exit_code, 0) << tool.err;
  for (const char* md : {"sha256", "sha384", "sha1"}) {
    SCOPED_TRACE(md);
    std::vector<std::string> args = {"-nodetach", "-md", md, "-signer", cert.string(), "-inkey",
                                     key.string()};
    std::vector<BYTE> msg = Sign(args, nullptr);
    CCryptoContext engine;
    engine.CfgVerify = vdVerifySignature;  // self-signed: no chain to judge
    LONG info = -1;
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), 0);
    // Signed by the key alone, the content changed: the digest no longer matches.
    const fs::path other = work_ / "other.txt";
    // Dropping -nodetach, the first argument, makes the second message detached; it is then
    // checked against other.txt.
    args.erase(args.begin());
    msg = Sign(args, nullptr);
    CCryptoContext engine2;
    engine2.CfgVerify = vdVerifySignature;
    // The same number as the RSA rows with signed attributes and altered data.
    EXPECT_EQ(Verify(engine2, msg, &other, &info), 1020);
  }
}

// Messages assembled from raw parts (crypto/cms/testing): signed attributes in BER length forms
// are signed over those very bytes.
TEST_F(VerifySignedTest, BerSignedAttributesVerifyAndAChangedByteFailsItsSignerAlone) {
  const std::vector<BYTE> content = {'B', 'E', 'R', '\n'};
  // Two SignerInfos over the same content: the first in DER, the second with long length forms
  // where short ones would do.
  const std::vector<BYTE> first =
      cms_testing::SignerOverContent(work_, "sign", content, cms_testing::LengthForm::kDer,
                                     kAsnOidData);
  const std::vector<BYTE> second = cms_testing::SignerOverContent(
      work_, "revoked", content, cms_testing::LengthForm::kLongForShort, kAsnOidData);
  const std::vector<BYTE> msg =
      cms_testing::SignedDataOf(content, {"sign", "revoked"}, {first, second});
  {
    CCryptoContext engine;
    LONG info = -1;
    // Both signers pass, each with its own slot and certificate.
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), 0);
    ASSERT_EQ(engine.signatureSlots.size(), 2u);
    for (const CSignatureSlot& slot : engine.signatureSlots) {
      EXPECT_EQ(slot.signatureError->GetNumber(), 0);
      EXPECT_TRUE(slot.signingCert);
    }
  }
  // The signing time's last digit of each signer in turn: covered only by its signature.
  const std::vector<BYTE>& time = cms_testing::kSigningTime;
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("signer " + std::to_string(k));
    const std::vector<BYTE>& si = k == 0 ? first : second;
    // Each SignerInfo's bytes appear in the message unchanged, so the signing time's position
    // there is the signer's offset plus the time's offset within the signer; 11 more reaches the
    // octet named above.
    const size_t at = std::search(msg.begin(), msg.end(), si.begin(), si.end()) - msg.begin();
    const size_t time_at =
        at + (std::search(si.begin(), si.end(), time.begin(), time.end()) - si.begin()) + 11;
    std::vector<BYTE> changed = msg;
    // Flipping one bit changes no length, so the message still parses and only that signer's
    // signature value fails.
    changed[time_at] ^= 0x01;
    CCryptoContext engine;
    LONG info = -1;
    // The failing signer's number is returned while the other stays at 0: the loop goes on after a
    // failure.
    EXPECT_EQ(Verify(engine, changed, nullptr, &info), 1014);
    ASSERT_EQ(engine.signatureSlots.size(), 2u);
    EXPECT_EQ(engine.signatureSlots[k].signatureError->GetNumber(), 1014);
    EXPECT_EQ(engine.signatureSlots[1 - k].signatureError->GetNumber(), 0);
  }
}

// The content-type signed attribute must be present and equal the encapsulated type; both other
// cases give 1018.
TEST_F(VerifySignedTest, ContentTypeAttributeThatDiffersOrIsMissingGives1018) {
  const std::vector<BYTE> content = {'t', 'y', 'p'};
  struct Row {
    const char* comment;
    const char* content_type;  // of the signed attribute; empty: none
    LONG number;
  } rows[] = {
      {"the encapsulated type", kAsnOidData, 0},
      // RFC 5652 11.1: it must be the eContentType.
      {"another type than the encapsulated one", kAsnOidSignedData, 1018},
      // RFC 5652 5.3: present whenever signed attributes are.
      {"no content type among the signed attributes", "", 1018},
  };
  // Each row builds one signer whose content-type attribute is set per the row, over the same
  // three octets.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const std::vector<BYTE> msg = cms_testing::SignedDataOf(
        content, {"sign"},
        {cms_testing::SignerOverContent(work_, "sign", content, cms_testing::LengthForm::kDer,
                                        row.content_type)});
    CCryptoContext engine;
    LONG info = -1;
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), row.number);
    ASSERT_TRUE(engine.signatureSlots[0].signatureError);
    EXPECT_EQ(engine.signatureSlots[0].signatureError->GetNumber(), row.number);
  }
}

TEST_F(VerifySignedTest, CertificateFromMemoryStore) {
  // -nocerts leaves the certificate out of the message, so memoryStore is the only place holding
  // it.
  std::vector<BYTE> msg = Sign({"-nodetach", "-nocerts"});
  CCryptoContext engine;
  engine.memoryStore = CertStore::OpenMemory();
  ASSERT_TRUE(engine.memoryStore->AddCertificate(ReadFileBytes(TestPki() / "sign.cert.der"),
                                                 AddDisposition::kAlways));
  LONG info = -1;
  EXPECT_EQ(Verify(engine, msg, nullptr, &info), 0);
  // With no certificate in the message there is no sender key-exchange certificate.
  EXPECT_EQ(engine.senderKeyExchangeCert, nullptr);
}

TEST_F(VerifySignedTest, TrustNeverComesFromTheMessage) {
  struct Row {
    const char* comment;
    bool root_in_root;
    bool root_in_ca;
    bool intermediate_in_ca;
    LONG number;
  } rows[] = {
      {"root only in the message", false, false, true, 1010},
      {"root in CA but not in ROOT", false, true, true, 1007},
      {"intermediate only in the message", true, false, false, 1010},
      {"root in ROOT, intermediate in CA", true, false, true, 0},
  };
  // A fresh user state per row replaces the fixture's stores, so only the row's Put calls decide
  // where root and intermediate lie; the message always carries the whole chain from ca-chain.pem.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    testing_support::ScopedUserState fresh;
    if (row.root_in_root) Put(platform::crypt::kStoreRoot, "root-ca");
    if (row.root_in_ca) Put(platform::crypt::kStoreCa, "root-ca");
    if (row.intermediate_in_ca) Put(platform::crypt::kStoreCa, "intermediate-ca");
    std::vector<BYTE> msg = Sign({"-nodetach", "-certfile", Pki("ca-chain.pem")});
    CCryptoContext engine;
    LONG info = -1;
    // Only a root in ROOT with the intermediate in CA gives 0; a root in CA yields 1007, a chain
    // resting on certificates from the message 1010.
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), row.number);
    EXPECT_EQ(info, row.number == 0 ? 0 : 1511);
  }
}

TEST_F(VerifySignedTest, SigningCertificateAttribute) {
  struct Row {
    const char* comment;
    std::vector<std::string> sign_args;
    LONG number;
  } rows[] = {
      // -cades writes signingCertificateV2 (SHA-256) for SHA-256 and signingCertificate (SHA-1)
      // for SHA-1 signatures.
      {"V2 attribute names the certificate", {"-nodetach", "-cades", "-md", "sha256"}, 0},
      {"V1 attribute names the certificate", {"-nodetach", "-cades", "-md", "sha1"}, 0},
      {"no signing-certificate attribute", {"-nodetach"}, 1034},
      {"no signed attributes at all", {"-nodetach", "-noattr"}, 1033},
  };
  // Without -cades the tool writes signed attributes but no signing-certificate one, so the check
  // ends at 1034; -noattr leaves no signed attributes at all and gives 1033.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::vector<BYTE> msg = Sign(row.sign_args);
    CCryptoContext engine;
    // Chain plus the attribute check; the attribute step runs only after the chain passes.
    engine.CfgVerify = vdVerifyCertChain | vdVerifySigningCertificate;
    LONG info = -1;
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), row.number);
  }
  // The attribute checked against another certificate does not match.
  std::vector<BYTE> msg = Sign({"-nodetach", "-cades", "-md", "sha256"});
  CCryptoContext engine;
  LONG info = -1;
  // Default CfgVerify, only to fill the slot's attributes for the direct calls below.
  ASSERT_EQ(Verify(engine, msg, nullptr, &info), 0);
  // tls.cert.der hashes differently from the signer's certificate, so the V2 comparison fails with
  // 1035.
  EXPECT_EQ(vardec::validation::CheckSigningCertificateAttr(
                engine, engine.signatureSlots[0].authAttributes,
                platform::crypt::CertContext::FromDer(ReadFileBytes(TestPki() / "tls.cert.der"))),
            1035);
  // The attributes are present, so the null certificate is what gives 3011.
  EXPECT_EQ(vardec::validation::CheckSigningCertificateAttr(
                engine, engine.signatureSlots[0].authAttributes, nullptr),
            3011);
}

// GroupedHex: `openssl dgst` hex digits in the module's text form (four digits per group).
std::u16string GroupedHex(std::string hex) {
  // A space before every fourth digit after the first: "a1b2c3d4e5" becomes "A1B2 C3D4 E5".
  std::u16string out;
  for (size_t k = 0; k < hex.size(); ++k) {
    if (k > 0 && k % 4 == 0) out.push_back(u' ');
    out.push_back(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(hex[k]))));
  }
  return out;
}

TEST_F(VerifySignedTest, SigningCertificateAndTimeReaders) {
  // openssl dgst -r prints the hex digest, a space and the file name; the digits up to the space
  // are kept.
  auto digest = [&](const char* name) {
    const testing_support::ProcessResult tool = testing_support::RunProcess(
        {"openssl", "dgst", std::string("-") + name, "-r", Pki("sign.cert.der")});
    EXPECT_EQ(tool.exit_code, 0) << tool.err;
    return GroupedHex(tool.out.substr(0, tool.out.find(' ')));
  };
  struct Row {
    const char* comment;
    const char* md;
    const char* oid;
    SHORT kind;
    std::u16string text;
    SHORT number;
  } rows[] = {
      {"V2 hash", "sha256", "1.2.840.113549.1.9.16.2.47", 1, digest("sha256"), 0},
      {"V2 algorithm OID", "sha256", "1.2.840.113549.1.9.16.2.47", 2, u"2.16.840.1.101.3.4.2.1",
       0},
      {"V2 algorithm number", "sha256", "1.2.840.113549.1.9.16.2.47", 3, u"", 6},
      {"V2 algorithm name", "sha256", "1.2.840.113549.1.9.16.2.47", 4, u"SHA-256", 0},
      {"V1 hash", "sha1", "1.2.840.113549.1.9.16.2.12", 1, digest("sha1"), 0},
  };
  // kind picks what is read, as the rows show: 1 the hash, 2 the algorithm OID, 3 its number, 4
  // its name.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // -cades writes the V2 attribute for sha256 and the V1 attribute for sha1, matching each row's
    // oid.
    std::vector<BYTE> msg = Sign({"-nodetach", "-cades", "-md", row.md});
    CCryptoContext engine;
    LONG info = -1;
    ASSERT_EQ(Verify(engine, msg, nullptr, &info), 0);
    std::u16string text;
    // Starts at -1, so rows expecting 0 show that the reader writes number for every kind, not
    // only kind 3.
    SHORT number = -1;
    EXPECT_EQ(
        vardec::validation::ReadSigningCertificateAttr(
            engine, engine.signatureSlots[0].authAttributes, row.oid, row.kind, &text, &number),
        0);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(number, row.number);
    // The attribute of the other version is absent.
    const char* other = std::string_view(row.oid).ends_with(".12") ? "1.2.840.113549.1.9.16.2.47"
                                                                   : "1.2.840.113549.1.9.16.2.12";
    EXPECT_EQ(vardec::validation::ReadSigningCertificateAttr(
                  engine, engine.signatureSlots[0].authAttributes, other, 1, &text, &number),
              1034);
    // The signing time, written by the tool a moment ago, in local time.
    std::u16string when;
    ASSERT_EQ(
        vardec::validation::ReadSigningTime(engine, engine.signatureSlots[0].authAttributes, &when),
        0);
    // Only the year and the 19-character length are compared, as the exact second is not known.
    std::time_t now = std::time(nullptr);
    char year[8];
    std::strftime(year, sizeof year, "%Y-", std::localtime(&now));
    EXPECT_EQ(when.size(), 19u);
    EXPECT_EQ(when.substr(0, 5), std::u16string(year, year + 5));
  }
  CCryptoContext fresh;
  std::u16string text;
  // With no attributes at all the reader gives 1033, as CheckSigningCertificateAttr does.
  EXPECT_EQ(vardec::validation::ReadSigningTime(fresh, std::nullopt, &text), 1033);
}

TEST_F(VerifySignedTest, RevocationWithCrlsFromCrlStorePem) {
  TestPki();  // the fixture's revocation is dated when it is made
  std::vector<BYTE> crl_pem = ReadFileBytes(TestPki() / "intermediate-ca.crl.pem");
  // Each byte of the ASCII PEM becomes one UTF-16 unit.
  const std::u16string crl_text(crl_pem.begin(), crl_pem.end());
  // The root's CRL in "CA" lets the chain engine settle the intermediate's status.
  ASSERT_TRUE(CertStore::OpenSystem(platform::crypt::kStoreCa)
                  ->AddCrl(ReadFileBytes(TestPki() / "root-ca.crl.der"), AddDisposition::kAlways));
  struct Row {
    const char* comment;
    const char* signer;
    bool crl;
    LONG number;
  } rows[] = {
      {"clean certificate, CRL given", "sign", true, 0},
      {"revoked certificate, CRL given", "revoked", true, 1004},
      {"no CRL for the end certificate", "sign", false, 1008},
  };
  // The fixture's stores give the chain; SetCrlStorePem supplies the CRL for the end certificate,
  // and without it the check ends at 1008.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::vector<BYTE> msg = Sign({"-nodetach"}, row.signer);
    CCryptoContext engine;
    engine.CfgVerify = vdVerifyCertChainAndRevocation;
    if (row.crl) {
      ASSERT_EQ(vardec::certs::SetCrlStorePem(engine, crl_text), 0);
    }
    LONG info = -1;
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), row.number);
    EXPECT_EQ(info, row.number == 0 ? 0 : 1511);
  }
}

TEST_F(VerifySignedTest, OnlyTheSignatureWhenAskedForNoChain) {
  testing_support::ScopedUserState fresh;  // no trust anchors at all
  std::vector<BYTE> msg = Sign({"-nodetach"});
  CCryptoContext engine;
  // vdVerifySignature is 0, so no chain is built and the missing anchors don't matter.
  engine.CfgVerify = vdVerifySignature;
  LONG info = -1;
  EXPECT_EQ(Verify(engine, msg, nullptr, &info), 0);
}

TEST_F(VerifySignedTest, ValidationDataOptionsFailWithoutTheData) {
  // A CAdES signature from the tool carries no validation data of its own.
  std::vector<BYTE> msg = Sign({"-nodetach", "-cades", "-md", "sha256"});
  struct Row {
    LONG option;
    LONG number;
  } rows[] = {{vdVerifySignatureWithCompleteValidationDataReferences, 1043},
              {vdVerifySignatureEXtendedLong, 1045}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    CCryptoContext engine;
    // CollectValidationData runs before the certificate lookup, so the signer fails there with the
    // row's number.
    engine.CfgVerify = vdVerifyCertChain | row.option;
    LONG info = -1;
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), row.number);
    // Info 1511, as for every failure in these tests that is not about a time stamp.
    EXPECT_EQ(info, 1511);
  }
}

TEST_F(VerifySignedTest, SeveralSignersEachKeepTheirOutcome) {
  // The fixture's "sign" signer plus the expired one, so the message has two SignerInfos.
  std::vector<BYTE> msg = Sign({"-nodetach", "-signer", Pki("expired.cert.pem"), "-inkey",
                                Pki("expired.key.pem"), "-md", "sha1"});
  CCryptoContext engine;
  LONG info = -1;
  EXPECT_EQ(Verify(engine, msg, nullptr, &info), 1002);
  EXPECT_EQ(info, 1511);
  ASSERT_EQ(engine.signatureSlots.size(), 2u);
  int failed = 0;
  // Signer order is not assumed; the expired slot is found by comparing certificates.
  for (const CSignatureSlot& slot : engine.signatureSlots) {
    // Both lookups succeed, so both slots hold a certificate.
    ASSERT_TRUE(slot.signatureError && slot.signingCert);
    const bool is_expired = slot.signingCert->IsIdentical(
        *platform::crypt::CertContext::FromDer(ReadFileBytes(TestPki() / "expired.cert.der")));
    EXPECT_EQ(slot.signatureError->GetNumber(), is_expired ? 1002 : 0);
    EXPECT_EQ(slot.signatureError->GetInfo(), is_expired ? 1511 : 0);
    failed += is_expired;
  }
  EXPECT_EQ(failed, 1);
  // currentSlot goes back to 0 after the loop.
  EXPECT_EQ(engine.currentSlot, 0);
}

TEST_F(VerifySignedTest, SenderKeyExchangeCertificate) {
  // The signer's certificate and one other: the other one.
  std::vector<BYTE> msg = Sign({"-nodetach", "-certfile", Pki("encrypt.cert.pem")});
  CCryptoContext engine;
  LONG info = -1;
  // FindSenderKeyExchangeCert takes the first certificate not matching the last signer, so
  // encrypt.cert is chosen in whichever order the store returns them.
  EXPECT_EQ(Verify(engine, msg, nullptr, &info), 0);
  ASSERT_TRUE(engine.senderKeyExchangeCert);
  EXPECT_TRUE(engine.senderKeyExchangeCert->IsIdentical(
      *platform::crypt::CertContext::FromDer(ReadFileBytes(TestPki() / "encrypt.cert.der"))));
  // Only the signer's certificate: that one.
  std::vector<BYTE> alone = Sign({"-nodetach"});
  CCryptoContext engine2;
  EXPECT_EQ(Verify(engine2, alone, nullptr, &info), 0);
  ASSERT_TRUE(engine2.senderKeyExchangeCert);
  // The only certificate matches the signer but is also the last, so it is kept.
  EXPECT_TRUE(engine2.senderKeyExchangeCert->IsIdentical(*engine2.signatureSlots[0].signingCert));
}

TEST_F(VerifySignedTest, AMessageWithoutSignersNeverVerifies) {
  // A certificates-only SignedData: no SignerInfo and no content.
  const testing_support::ProcessResult tool = testing_support::RunProcess(
      {"openssl", "crl2pkcs7", "-nocrl", "-certfile", Pki("sign.cert.pem"), "-outform", "DER",
       "-out", (work_ / "certs-only.der").string()});
  ASSERT_EQ(tool.exit_code, 0) << tool.err;
  const std::vector<BYTE> msg = ReadFileBytes(work_ / "certs-only.der");
  {
    SCOPED_TRACE("attached: no content to verify");
    CCryptoContext engine;
    LONG info = -1;
    // Returns 24 from the content check, before the signer loop.
    EXPECT_EQ(Verify(engine, msg, nullptr, &info), 24);
  }
  {
    SCOPED_TRACE("detached: the signer loop finds no signer");
    const fs::path data = work_ / "data.txt";
    CCryptoContext engine;
    LONG info = -1;
    // The loop still runs once on slot 0; the checks of the absent signer 0 fail with whatever
    // number they give, hence only NE.
    const LONG n = Verify(engine, msg, &data, &info);
    EXPECT_NE(n, 0);
    ASSERT_EQ(engine.signatureSlots.size(), 1u);
    ASSERT_TRUE(engine.signatureSlots[0].signatureError);
    EXPECT_EQ(engine.signatureSlots[0].signatureError->GetNumber(), n);
    EXPECT_FALSE(engine.signatureSlots[0].signingCert);
  }
}

TEST_F(VerifySignedTest, HostileInputGivesNumbersNeverACrash) {
  std::vector<BYTE> good = Sign({"-nodetach"});
  struct Row {
    const char* comment;
    std::vector<BYTE> bytes;
  };
  std::vector<Row> rows = {
      {"garbage", std::vector<BYTE>(64, 0x5A)},
      {"empty SEQUENCE", {0x30, 0x00}},
      {"another content type", {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
                                0x07, 0x01, 0xA0, 0x00}},
      {"truncated by one octet", std::vector<BYTE>(good.begin(), good.end() - 1)},
      {"truncated to half", std::vector<BYTE>(good.begin(), good.begin() + good.size() / 2)},
      {"length claims more than there is",
       [&] { auto b = good; b[2] = 0x7F; return b; }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    CCryptoContext engine;
    LONG info = -1;
    // Every row must fail with some number; which one is not fixed.
    EXPECT_NE(Verify(engine, row.bytes, nullptr, &info), 0);
  }

  // The fuzz seeds, each whole and with every octet flipped in turn (bounded), must come back.
  fs::path corpus = work_ / "corpus";
  // The make-corpus script writes the seed files into corpus.
  const testing_support::ProcessResult tool = testing_support::RunProcess(
      {"sh", (testing_support::SourceDir() / "asn1/fuzz/make-corpus").string(), corpus.string()});
  ASSERT_EQ(tool.exit_code, 0) << tool.err;
  int runs = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    std::vector<BYTE> seed = ReadFileBytes(entry.path());
    // Up to 200 runs per seed: k below the size flips octet k, and k equal to the size runs the
    // seed unchanged, reached only for seeds under 200 octets.
    for (size_t k = 0; k <= seed.size() && k < 200; ++k) {
      std::vector<BYTE> bytes = seed;
      if (k < seed.size()) bytes[k] ^= 0xFF;
      CCryptoContext engine;
      LONG info = 0;
      bool early = false;
      // The result is ignored; each call only has to return.
      vardec::decode::VerifySignedMessage(engine, vdSign, bytes.data(),
                                          static_cast<DWORD>(bytes.size()), &info, &early);
      ++runs;
    }
  }
  // Guards against an empty or tiny corpus passing without running anything.
  EXPECT_GT(runs, 100);
}

}  // namespace
