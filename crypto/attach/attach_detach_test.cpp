// Attaching and detaching through the decode core, against openssl: signatures made by
// `openssl cms -sign` are given their data, taken apart again byte for byte, and merged into an
// existing output file; `openssl cms -verify` checks every result.
#include "crypto/attach/attach_detach.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/cms/signed_message.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/sys/last_error.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cms_testing::ByteVector;
using cms_testing::Pki;
using platform::Bstr;
using testing_support::ReadFileBytes;

// Short names for the operation and option bits that Run combines. With kFromFile the input string
// is a file path rather than the message text, as the calls below pass Widen(path) with it and the
// Base64 text without it.
constexpr DWORD kAttach = vdSignatureDataAttach;
constexpr DWORD kDetach = vdSignatureDataDetach;
constexpr DWORD kToFile = vdToFileAction;
constexpr DWORD kFromFile = vdFromFile;

// Each char becomes one char16_t and back again, so only ASCII paths and data come through
// unchanged.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class AttachDetachTest : public ::testing::Test {
 protected:
  // Each test starts with data.txt holding kData and other.txt holding different text in its own
  // scratch folder; Sign and the openssl calls read them by name.
  void SetUp() override {
    EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", kData));
    EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "other.txt", "Jina data\n"));
  }

  // Sign: `openssl cms -sign` of `data_file` by the PKI signer `name` into `out` (DER);
  // detached unless `attached`.
  fs::path Sign(const std::string& name, bool attached, const std::string& out,
                const std::string& data_file = "data.txt") {
    // -binary keeps the data's line ending as it is, so the signed content is exactly kData's
    // bytes. Without -nodetach, openssl writes a signature that leaves the content out.
    std::vector<std::string> args = {"cms", "-sign", "-binary", "-in", (work_ / data_file).string(),
                                     "-signer", Pki(name + ".cert.pem").string(), "-inkey",
                                     Pki(name + ".key.pem").string(), "-outform", "DER", "-out",
                                     (work_ / out).string()};
    if (attached) args.push_back("-nodetach");
    EXPECT_TRUE(cms_testing::Openssl(args));
    return work_ / out;
  }

  // Content: what `openssl cms -verify` against the test PKI gives for the DER file `path`;
  // *ok whether it verified.
  std::string VerifiedContent(const fs::path& path, bool* ok) {
    // On success, out collects what the openssl helper returns for the verify call; the tests
    // compare it with the data that was signed.
    std::string out;
    *ok = cms_testing::Openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", path.string(),
                                "-CAfile", Pki("ca-chain.pem").string(), "-purpose", "any"},
                               &out);
    return out;
  }

  // Run: the decode core with `flags`; `output` is the text result or, with vdToFile, the
  // output path.
  LONG Run(const std::u16string& input, DWORD flags, const std::u16string& data,
           std::u16string* output, const std::u16string& destination = u"") {
    // The Bstr wrappers own the input, the second parameter and the destination for the duration
    // of the call; out is owned here and freed before returning.
    Bstr in(input), second(data), dest(destination);
    BSTR out = nullptr;
    // With vdToFile, the output parameter carries the destination path into the call, so it is
    // allocated from *output beforehand. Otherwise it starts null and receives the text result.
    if (flags & kToFile) out = SysAllocStringLen(output->data(), static_cast<UINT>(output->size()));
    // The engine then starts each run with no pending error value left over from an earlier call.
    SetLastError(0);
    const LONG n = vardec::decode::RunDecodeOperation(engine_, in.get(), flags, dest.get(),
                                                      second.get(), 0, &out, nullptr);
    // Only the text form is copied back. A null result becomes an empty string, which the failure
    // rows check with text.empty().
    if (!(flags & kToFile)) *output = out ? std::u16string(out, SysStringLen(out)) : u"";
    SysFreeString(out);
    return n;
  }

  // The engine's last message as raw bytes, lastMessageLength long. The tests compare it with the
  // data that was attached or taken out.
  std::string LastMessage() const {
    return std::string(reinterpret_cast<const char*>(engine_.lastMessage.get()),
                       engine_.lastMessageLength);
  }

  // Signers: the SignerInfo encodings of the DER message `der`.
  static std::vector<ByteVector> Signers(const ByteVector& der) {
    // A message that does not parse gives an empty list, so a later size check fails instead of
    // indexing into nothing.
    std::vector<ByteVector> out;
    DWORD error = 0;
    auto message = vardec::cms::SignedMessage::Parse(der, &error);
    if (!message) return out;
    for (std::size_t i = 0; i < message->SignerCount(); ++i) {
      // element is the whole SignerInfo encoding. It is copied into out so the result outlives the
      // parsed message.
      const auto element = message->Signer(i)->element;
      out.emplace_back(element.begin(), element.end());
    }
    return out;
  }

  // kData is 11 bytes long, the count that FileDetachWritesTheDataToTheDestination spells out as
  // kData + 11.
  static constexpr const char* kData = "Ahoj svete\n";
  testing_support::ScopedUserState user_;
  // work_ is initialised from scratch_.path(), so scratch_ must stay declared above work_.
  testing_support::ScratchFolder scratch_{"nodrim-attach-"};
  fs::path work_ = scratch_.path();
  // One engine serves every Run of a test, so CfgToFile set once holds for all later calls, and
  // lastMessage and lastError reflect the most recent run.
  CCryptoContext engine_;
};

// Attach and detach share one handler, which tells the two operations apart by the flags it is
// given.
TEST_F(AttachDetachTest, BothOperationsAreTheDecodeCoresEntries) {
  EXPECT_EQ(vardec::DecodeHandlers().Find(kAttach), &vardec::AttachDetachStep);
  EXPECT_EQ(vardec::DecodeHandlers().Find(kDetach), &vardec::AttachDetachStep);
}

TEST_F(AttachDetachTest, AttachedSignatureVerifiesAndDetachesToTheOriginalBytes) {
  const fs::path detached = Sign("sign", false, "detached.der");
  const ByteVector original = ReadFileBytes(detached);
  // vdOverwrite makes each output file replace anything already at that path. vdFileDer writes
  // binary DER, which the openssl checks read with -inform DER.
  engine_.CfgToFile = vdFileDer | vdOverwrite;

  // SignedFileDataAttachToFile: the detached signature from its DER file, the data as text.
  std::u16string attached_path = Widen((work_ / "attached.der").string());
  // Attaching takes the detached signature from its file and the data as text, and writes an
  // attached message to attached_path.
  ASSERT_EQ(Run(Widen(detached.string()), kAttach | kFromFile | kToFile, Widen(kData),
                &attached_path),
            0);
  bool ok = false;
  EXPECT_EQ(VerifiedContent(work_ / "attached.der", &ok), kData);
  EXPECT_TRUE(ok);
  EXPECT_EQ(LastMessage(), kData);  // the data given

  // SignedFileDataDetachToFile: the same elements as openssl wrote them, byte for byte.
  std::u16string detached_again = Widen((work_ / "detached-again.der").string());
  // attached_path still holds the path written above, because with kToFile Run never copies the
  // output back into *output.
  ASSERT_EQ(Run(attached_path, kDetach | kFromFile | kToFile, u"", &detached_again), 0);
  EXPECT_EQ(ReadFileBytes(work_ / "detached-again.der"), original);
  EXPECT_EQ(LastMessage(), kData);  // the data taken out

  // The text forms give the same message as Base64 text.
  std::u16string text;
  // Without kToFile the result comes back as Base64 text. openssl decodes it, and the bytes must
  // equal the attached file written above.
  ASSERT_EQ(Run(Widen(detached.string()), kAttach | kFromFile, Widen(kData), &text), 0);
  EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "attached.b64", Narrow(text)));
  ASSERT_TRUE(cms_testing::Openssl({"base64", "-d", "-in", (work_ / "attached.b64").string(),
                                    "-out", (work_ / "from-text.der").string()}));
  EXPECT_EQ(ReadFileBytes(work_ / "from-text.der"), ReadFileBytes(work_ / "attached.der"));
  std::u16string detached_text;
  // Without kFromFile the input is the Base64 text itself. Detaching it must give the original
  // detached DER, byte for byte.
  ASSERT_EQ(Run(text, kDetach, u"", &detached_text), 0);
  EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "detached.b64", Narrow(detached_text)));
  ASSERT_TRUE(cms_testing::Openssl({"base64", "-d", "-in", (work_ / "detached.b64").string(),
                                    "-out", (work_ / "detached-text.der").string()}));
  EXPECT_EQ(ReadFileBytes(work_ / "detached-text.der"), original);
}

// Neither merge mode nor vdOverwrite: each result is appended to the output file.
TEST_F(AttachDetachTest, WithoutMergeOrOverwriteResultsAreAppended) {
  const fs::path detached = Sign("sign", false, "detached.der");
  // Only vdFileDer is set here, with no vdOverwrite and no vdAddIntoPkcs7. The second identical
  // run therefore appends, and the file ends up holding the first result twice.
  engine_.CfgToFile = vdFileDer;
  std::u16string output = Widen((work_ / "out.der").string());
  ASSERT_EQ(Run(Widen(detached.string()), kAttach | kFromFile | kToFile, Widen(kData), &output),
            0);
  const ByteVector once = ReadFileBytes(work_ / "out.der");
  ASSERT_FALSE(once.empty());
  ASSERT_EQ(Run(Widen(detached.string()), kAttach | kFromFile | kToFile, Widen(kData), &output),
            0);
  // The expected file is the single result concatenated with itself.
  ByteVector twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(ReadFileBytes(work_ / "out.der"), twice);
}

// vdFile sends the extracted data to the file named by the destination argument, while the text
// result still holds the message, so it is not empty.
TEST_F(AttachDetachTest, FileDetachWritesTheDataToTheDestination) {
  const fs::path attached = Sign("sign", true, "attached.der");
  engine_.CfgToFile = vdFileDer | vdOverwrite;
  std::u16string text;
  const std::string out = (work_ / "out.txt").string();
  // SignedFileDataFileDetach: the data into the file that the second parameter names.
  ASSERT_EQ(Run(Widen(attached.string()), kDetach | kFromFile | vdFile, u"", &text, Widen(out)),
            0);
  EXPECT_FALSE(text.empty());
  // The destination holds exactly the 11 data bytes, with no added encoding.
  EXPECT_EQ(testing_support::ReadFileBytes(out), ByteVector(kData, kData + 11));
}

TEST_F(AttachDetachTest, InputsThatAreNoSuitableSignedMessage) {
  const fs::path detached = Sign("sign", false, "detached.der");
  // An enveloped (encrypted) message and a plain data ContentInfo are both valid CMS but not
  // SignedData, so attach and detach must both reject them.
  ASSERT_TRUE(cms_testing::Openssl({"cms", "-encrypt", "-binary", "-in",
                                    (work_ / "data.txt").string(), "-outform", "DER", "-out",
                                    (work_ / "enveloped.der").string(),
                                    Pki("encrypt.cert.pem").string()}));
  ASSERT_TRUE(cms_testing::Openssl({"cms", "-data_create", "-binary", "-in",
                                    (work_ / "data.txt").string(), "-outform", "DER", "-out",
                                    (work_ / "data.der").string()}));
  // SignedData with only version, digestAlgorithms and encapContentInfo.
  using cms_testing::Concat;
  using cms_testing::Tlv;
  // ContentInfo { signedData OID, [0] { SEQUENCE { INTEGER 1, empty SET, SEQUENCE { data OID } } }
  // }: it ends before certificates, crls and signerInfos.
  const ByteVector short_list =
      Tlv(0x30, Concat({cms_testing::Oid("1.2.840.113549.1.7.2"),
                        Tlv(0xA0, Tlv(0x30, Concat({Tlv(0x02, {1}), Tlv(0x31, {}),
                                                    Tlv(0x30, cms_testing::Oid(
                                                                  "1.2.840.113549.1.7.1"))})))}));
  EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "short.der", short_list));
  engine_.CfgToFile = vdFileDer | vdOverwrite;
  struct Row {
    const char* comment;
    const char* file;
    DWORD flags;
    LONG result;
  } rows[] = {
      {"a detached signature has no data to detach", "detached.der", kDetach, 32},
      {"enveloped data is no signed message", "enveloped.der", kAttach, 1015},
      {"a ContentInfo of data is no signed message", "data.der", kDetach, 1015},
      {"a SignedData without its signerInfos", "short.der", kAttach, 32},
  };
  // Every row passes its file by path and kData as the second parameter, without kToFile, so any
  // result would come back as text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::u16string text;
    EXPECT_EQ(Run(Widen((work_ / row.file).string()), row.flags | kFromFile, Widen(kData), &text),
              row.result);
    // A failed run must leave no text output.
    EXPECT_TRUE(text.empty());
  }
}

TEST_F(AttachDetachTest, MergeIntoAnExistingFileKeepsItsSignerFirst) {
  Sign("sign", true, "existing.der");
  const fs::path second = Sign("revoked", false, "second.der");
  const ByteVector existing = ReadFileBytes(work_ / "existing.der");
  // vdAddIntoPkcs7 merges the new signer into the message that already exists at the output path,
  // rather than replacing or appending to the file.
  engine_.CfgToFile = vdFileDer | vdAddIntoPkcs7;
  std::u16string output = Widen((work_ / "existing.der").string());

  // The existing file is attached and signed by "sign"; the new signature is detached and signed
  // by "revoked" over the same data, so attaching kData makes the two compatible.
  ASSERT_EQ(Run(Widen(second.string()), kAttach | kFromFile | kToFile, Widen(kData), &output), 0);
  const ByteVector merged = ReadFileBytes(work_ / "existing.der");
  const std::vector<ByteVector> signers = Signers(merged);
  ASSERT_EQ(signers.size(), 2u);
  // The existing SignerInfo keeps its place and its bytes, and the new one follows it without
  // re-sorting.
  EXPECT_EQ(signers[0], Signers(existing)[0]);  // the existing signer's bytes, first
  EXPECT_EQ(signers[1], Signers(ReadFileBytes(second))[0]);
  // openssl checks both signers, with the second signer's certificate carried over.
  bool ok = false;
  EXPECT_EQ(VerifiedContent(work_ / "existing.der", &ok), kData);
  EXPECT_TRUE(ok);

  // The same signature again: nothing new, nothing written.
  ASSERT_EQ(Run(Widen(second.string()), kAttach | kFromFile | kToFile, Widen(kData), &output), 0);
  // A second merge of the same SignerInfo adds no member, and the file is left byte for byte as
  // after the first merge.
  EXPECT_EQ(ReadFileBytes(work_ / "existing.der"), merged);

  // Other data than the file holds: 39, and the file stays as it was.
  const fs::path other = Sign("revoked", false, "other.der", "other.txt");
  EXPECT_EQ(Run(Widen(other.string()), kAttach | kFromFile | kToFile, u"Jina data\n", &output),
            39);
  // After the refused merge the file is still the merged message from before.
  EXPECT_EQ(ReadFileBytes(work_ / "existing.der"), merged);
}

// With vdAddIntoPkcs7 and no file at the output path, the result is written as a new attached
// message.
TEST_F(AttachDetachTest, MergeWithoutAnExistingFileWritesAFreshOne) {
  const fs::path detached = Sign("sign", false, "detached.der");
  engine_.CfgToFile = vdFileDer | vdAddIntoPkcs7;
  std::u16string output = Widen((work_ / "new.der").string());
  ASSERT_EQ(Run(Widen(detached.string()), kAttach | kFromFile | kToFile, Widen(kData), &output),
            0);
  bool ok = false;
  EXPECT_EQ(VerifiedContent(work_ / "new.der", &ok), kData);
  EXPECT_TRUE(ok);
  // No error is recorded on the engine for the missing file.
  EXPECT_EQ(engine_.lastError.GetNumber(), 0);
}

// Detaching a second signer's attached message into an existing detached signature adds its
// SignerInfo to that file, which stays detached.
TEST_F(AttachDetachTest, DetachMergesIntoAnExistingDetachedSignature) {
  const fs::path first = Sign("sign", false, "first.der");
  const fs::path second_attached = Sign("revoked", true, "second-attached.der");
  engine_.CfgToFile = vdFileDer | vdAddIntoPkcs7;
  std::u16string output = Widen(first.string());
  ASSERT_EQ(Run(Widen(second_attached.string()), kDetach | kFromFile | kToFile, u"", &output), 0);
  const ByteVector merged = ReadFileBytes(first);
  ASSERT_EQ(Signers(merged).size(), 2u);
  // The merged file is still detached, so openssl gets the data through -content, and both signers
  // must verify.
  EXPECT_TRUE(
      cms_testing::Openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", first.string(),
                            "-content", (work_ / "data.txt").string(), "-CAfile",
                            Pki("ca-chain.pem").string(), "-purpose", "any", "-out", "/dev/null"}));
}

}  // namespace
