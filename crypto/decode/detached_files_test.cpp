// Detached verification of data files through RunDecodeOperation: signatures made by the openssl
// tool over the files (one or two signers, several digests, a list of two files), data changed
// after signing, and which failure wins when the data, the signature or both are bad.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asn1/asn_oids.h"
#include "asn1/testing/asn_test_support.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cms_testing::ByteVector;
using crypt_testing::TestPki;
using platform::Bstr;
using platform::crypt::AddDisposition;
using platform::crypt::CertStore;
using testing_support::ReadFileBytes;

constexpr DWORD kVerifyFiles = vdSign | vdDetached | vdFromFile | vdFile;

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Bytes: `size` bytes of a pattern that differs from file to file by `seed`.
std::string Bytes(std::size_t size, int seed) {
  std::string out(size, '\0');
  unsigned state = 2166136261u ^ static_cast<unsigned>(seed);
  for (char& c : out) {
    state = state * 16777619u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// TwoSigners: one detached message holding the signers of `first` and `second` (detached
// messages of the tool over the same data), each SignerInfo and certificate kept as written.
ByteVector TwoSigners(const ByteVector& first, const ByteVector& second) {
  using asn_testing::Concat;
  using asn_testing::Tlv;
  ByteVector algorithms, certificates, signers;
  for (const ByteVector* der : {&first, &second}) {
    std::unique_ptr<vardec::cms::SignedMessage> m = vardec::cms::SignedMessage::Parse(*der, nullptr);
    if (!m || m->SignerCount() != 1) {
      ADD_FAILURE() << "not a message of one signer";
      return {};
    }
    const vardec::cms::SignerView& s = *m->Signer(0);
    algorithms.insert(algorithms.end(), s.digestAlgorithm.begin(), s.digestAlgorithm.end());
    signers.insert(signers.end(), s.element.begin(), s.element.end());
    const vardec::cms::Bytes cert = m->Certificates().at(0);
    if (der == &first) certificates.assign(cert.begin(), cert.end());
  }
  // SignedData ::= SEQUENCE { version, digestAlgorithms SET, encapContentInfo { data },
  //                           certificates [0], signerInfos SET }
  const ByteVector signed_data = Tlv(
      0x30, Concat({Tlv(0x02, {1}), Tlv(0x31, algorithms), Tlv(0x30, cms_testing::Oid(kAsnOidData)),
                    Tlv(0xA0, certificates), Tlv(0x31, signers)}));
  return Tlv(0x30, Concat({cms_testing::Oid(kAsnOidSignedData), Tlv(0xA0, signed_data)}));
}

class DetachedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [store, name] : {std::pair{platform::crypt::kStoreRoot, "root-ca"},
                               std::pair{platform::crypt::kStoreCa, "intermediate-ca"}}) {
      ASSERT_TRUE(CertStore::OpenSystem(store)->AddCertificate(
          ReadFileBytes(TestPki() / (std::string(name) + ".cert.der")), AddDisposition::kAlways));
    }
    engine_.SetCfgToFile(vdFileDer);
  }

  fs::path Write(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(testing_support::WriteFileBytes(work_ / name, bytes));
    return work_ / name;
  }

  // Sign: the tool's detached DER signature of the file `data` with digest `md`.
  ByteVector Sign(const fs::path& data, const std::string& md) {
    const fs::path out = work_ / ("sig-" + md + ".der");
    const testing_support::ProcessResult tool = testing_support::RunProcess(
        {"openssl", "cms", "-sign", "-binary", "-md", md, "-in", data.string(), "-signer",
         (TestPki() / "sign.cert.pem").string(), "-inkey", (TestPki() / "sign.key.pem").string(),
         "-outform", "DER", "-out", out.string()});
    EXPECT_EQ(tool.exit_code, 0) << tool.err << md;
    return ReadFileBytes(out);
  }

  // Verify: the decode operation on the signature file and the data file list.
  LONG Verify(const fs::path& signature, const std::string& data_list) {
    Bstr in(Widen(signature.string())), data(Widen(data_list)), none(u"");
    BSTR out = nullptr;
    SetLastError(0);
    const LONG n = vardec::decode::RunDecodeOperation(engine_, in.get(), kVerifyFiles, none.get(),
                                                      data.get(), 0, &out, nullptr);
    SysFreeString(out);
    return n;
  }

  std::string LastMessage() const {
    return std::string(reinterpret_cast<const char*>(engine_.lastMessage.get()),
                       engine_.lastMessage ? engine_.lastMessageLength : 0);
  }

  testing_support::ScopedUserState user_;
  testing_support::ScratchFolder scratch_{"nodrim-detached-"};
  fs::path work_ = scratch_.path();
  CCryptoContext engine_;
};

TEST_F(DetachedFilesTest, SignaturesOfTheToolVerifyWithEachSignersResult) {
  // Larger than one read piece, so the data arrives in several.
  const std::string first = Bytes((9u << 20) + 17, 1);
  const std::string second = Bytes(4099, 2);
  const fs::path one = Write("one.bin", first);
  const fs::path two = Write("two.bin", second);
  const fs::path both = Write("both.bin", first + second);
  const ByteVector sign_cert = ReadFileBytes(TestPki() / "sign.cert.der");
  struct Row {
    const char* comment;
    std::string list;        // the data file list
    fs::path signed_file;    // what the tool signed
    std::string signed_bytes;  // its bytes
    std::vector<std::string> digests;
    std::vector<SHORT> numbers;  // each signer's hash algorithm number
  } rows[] = {
      {"SHA-1", one.string(), one, first, {"sha1"}, {4}},
      {"SHA-256", one.string(), one, first, {"sha256"}, {6}},
      {"SHA-512", one.string(), one, first, {"sha512"}, {8}},
      {"two signers, SHA-256 and SHA-512", one.string(), one, first, {"sha256", "sha512"}, {6, 8}},
      {"two signers of one digest", one.string(), one, first, {"sha256", "sha256"}, {6, 6}},
      {"a list of two files, signed as one", one.string() + "|" + two.string(), both,
       first + second, {"sha384"}, {7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    ByteVector der = Sign(row.signed_file, row.digests[0]);
    if (row.digests.size() == 2) {
      der = TwoSigners(der, Sign(row.signed_file, row.digests[1]));
      // The tool itself accepts what was put together.
      const ByteVector content(row.signed_bytes.begin(), row.signed_bytes.end());
      ASSERT_TRUE(cms_testing::OpensslCmsVerify(work_, der, &content));
    }
    const fs::path signature = work_ / "signature.der";
    EXPECT_TRUE(testing_support::WriteFileBytes(signature, der));

    EXPECT_EQ(Verify(signature, row.list), 0);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(engine_.lastError.GetNumber(), 0);
    EXPECT_TRUE(LastMessage() == row.signed_bytes);
    ASSERT_EQ(engine_.signatureSlots.size(), row.numbers.size());
    for (std::size_t i = 0; i < row.numbers.size(); ++i) {
      SCOPED_TRACE("signer " + std::to_string(i));
      const CSignatureSlot& slot = engine_.signatureSlots[i];
      ASSERT_TRUE(slot.signatureError);
      EXPECT_EQ(slot.signatureError->GetNumber(), 0);
      EXPECT_EQ(slot.hashAlgorithm, row.numbers[i]);
      ASSERT_TRUE(slot.signingCert);
      EXPECT_EQ(slot.signingCert->der(), sign_cert);
    }
  }
}

TEST_F(DetachedFilesTest, DataChangedAfterSigningIsAHashMismatch) {
  const std::string bytes = Bytes((8u << 20) + 1, 3);
  const fs::path data = Write("data.bin", bytes);
  for (const char* md : {"sha256", "sha512"}) {
    SCOPED_TRACE(md);
    const ByteVector der = Sign(data, md);
    const fs::path signature = Write("signature.der", std::string(der.begin(), der.end()));
    // The last byte, read in the last piece, and the first one.
    for (std::size_t at : {bytes.size() - 1, std::size_t{0}}) {
      SCOPED_TRACE("byte " + std::to_string(at));
      std::string changed = bytes;
      changed[at] ^= 0x20;
      Write("data.bin", changed);
      EXPECT_EQ(Verify(signature, data.string()), 1020);
      ASSERT_TRUE(engine_.signatureSlots[0].signatureError);
      EXPECT_EQ(engine_.signatureSlots[0].signatureError->GetNumber(), 1020);
      EXPECT_EQ(LastMessage(), changed);
    }
    Write("data.bin", bytes);
    EXPECT_EQ(Verify(signature, data.string()), 0);
  }
}

TEST_F(DetachedFilesTest, TheDataFailureWinsOverTheSignaturesAsItAlwaysDid) {
  const std::string data_bytes = Bytes(1000, 4);
  const fs::path data = Write("data.bin", data_bytes);
  const ByteVector der = Sign(data, "sha256");
  const fs::path signature = Write("signature.der", std::string(der.begin(), der.end()));
  const fs::path certificate = TestPki() / "sign.cert.der";  // DER, but no signed message
  const fs::path missing = work_ / "missing.bin";
  const fs::path empty = Write("empty.bin", "");
  struct Row {
    const char* comment;
    fs::path signature;
    std::string list;
    LONG number;
    DWORD last_error;  // the platform's, as the caller sees it
    bool data_kept;    // whether the data stays in the last message
  } rows[] = {
      {"the data file missing", signature, missing.string(), 14, 2, false},
      {"the data file empty", signature, empty.string(), 29, 0, false},
      {"the signature file missing", missing, data.string(), 14, 2, true},
      {"the signature file empty", empty, data.string(), 29, 0, true},
      // Both bad: the data's number and the data's platform error, never the signature's.
      {"the data file empty, the signature file missing", missing, empty.string(), 29, 0, false},
      {"the data file missing, the signature file empty", empty, missing.string(), 14, 2, false},
      {"the data file empty, the signature no signed message", certificate, empty.string(), 29, 0,
       false},
      {"the signature no signed message", certificate, data.string(), 32, 0, true},
      {"no data list", signature, "", 22, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(Verify(row.signature, row.list), row.number);
    EXPECT_EQ(GetLastError(), row.last_error);
    EXPECT_EQ(engine_.lastError.GetNumber(), row.number);
    EXPECT_EQ(LastMessage(), row.data_kept ? data_bytes : "");
  }
}

}  // namespace
