// The last message after operations that stream files to files (encryption to DER, Base64
// text): the face's getters give the data the operation processed, as after any other create
// operation, checked against the files and the base64 tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/com/palvex_ops.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/crypt/cert_context.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

// Getter: a BSTR getter's number and text (nullopt for none).
std::pair<LONG, std::optional<std::u16string>> Getter(LONG (*getter)(BSTR*)) {
  BSTR out = nullptr;
  const LONG number = getter(&out);
  std::optional<std::u16string> text;
  if (out != nullptr) text = std::u16string(out, SysStringLen(out));
  SysFreeString(out);
  return {number, text};
}

// ToolBase64: the base64 tool's text of `file` in lines of 72, each ended by CR LF.
std::string ToolBase64(const fs::path& file) {
  std::string text;
  const testing_support::ProcessResult encoded =
      testing_support::RunProcess({"base64", "-w", "72", file.string()});
  EXPECT_TRUE(encoded.ok()) << encoded.err;
  for (char ch : encoded.out) {
    if (ch == '\n') text += '\r';
    text += ch;
  }
  return text;
}

class StreamedLastMessage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallCryptHashForAsn(); }
  void SetUp() override {
    state_ = std::make_unique<testing_support::ScopedUserState>();
    dir_ = state_->root() / "work";
    fs::create_directories(dir_);
    CCryptoContext& e = Engine();
    e.ReleaseAllLastCerts();
    e.ReleaseLastMessage();
    saved_ = {e.CfgToFile, e.CfgFileSeparator, e.CfgFileHeader, e.CfgCodePageNumber,
              e.CfgContentEncryptionAlgorithmNumber, e.CfgWarningDlg};
  }
  void TearDown() override {
    CCryptoContext& e = Engine();
    e.ReleaseAllLastCerts();
    e.ReleaseLastMessage();
    e.CfgToFile = saved_.to_file;
    e.CfgFileSeparator = saved_.separator;
    e.CfgFileHeader = saved_.header;
    e.CfgCodePageNumber = saved_.code_page;
    e.CfgContentEncryptionAlgorithmNumber = saved_.cipher;
    e.CfgWarningDlg = saved_.warning;
    state_.reset();
  }
  static CCryptoContext& Engine() { return vardec::Engine(); }

  // The process engine's options that a case changes, put back afterwards.
  struct Saved {
    decltype(CCryptoContext::CfgToFile) to_file;
    decltype(CCryptoContext::CfgFileSeparator) separator;
    decltype(CCryptoContext::CfgFileHeader) header;
    decltype(CCryptoContext::CfgCodePageNumber) code_page;
    decltype(CCryptoContext::CfgContentEncryptionAlgorithmNumber) cipher;
    decltype(CCryptoContext::CfgWarningDlg) warning;
  } saved_{};
  std::unique_ptr<testing_support::ScopedUserState> state_;
  fs::path dir_;
};

// A file-to-file encryption or encoding leaves the files' data as the last message: the whole
// bundle for one operation, the last file's data with separate-file processing. The data is
// text so that LastMessage can give it back in code page 1.
TEST_F(StreamedLastMessage, GettersGiveTheDataThatWasProcessed) {
  const CertContextRef receiver = platform::crypt::CertContext::FromDer(
      testing_support::ReadFileBytes(crypt_testing::TestPki() / "encrypt.cert.der"));
  ASSERT_TRUE(receiver);
  struct Case {
    const char* what;
    DWORD flags;
    SHORT to_file;
    SHORT separator;
    std::vector<std::size_t> sizes;  // text files, in one input list
    std::size_t outputs;             // output paths
    std::size_t last_from;           // the first file whose data stays the last message
  } cases[] = {
      {"encryption to DER, one file", vdEncrypt, vdFileDer | vdOverwrite, 0, {300}, 1, 0},
      {"encryption to DER, two files in one message", vdEncrypt, vdFileDer | vdOverwrite, 0,
       {5, 70000}, 1, 0},
      {"encryption to DER, separate files: the last one's", vdEncrypt, vdFileDer | vdOverwrite,
       vdSeparateFileProcessing, {40, 1 << 20}, 2, 1},
      {"Base64 text, past one piece of lines", vdEncode, vdOverwrite, 0, {54 * 16384 + 7}, 1, 0},
      {"Base64 text, separate files: the last one's", vdEncode, vdOverwrite,
       vdSeparateFileProcessing, {1000, 3}, 2, 1},
  };
  CCryptoContext& e = Engine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e.CfgToFile = c.to_file;
    e.CfgFileSeparator = c.separator;
    e.CfgFileHeader = 0;
    e.CfgWarningDlg = 0;
    e.CfgCodePageNumber = 1;
    e.CfgContentEncryptionAlgorithmNumber = 7;
    std::string inputs;
    std::string last;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      std::string text(c.sizes[i], 'a');
      for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + (k * 7 + i) % 26);
      const fs::path in = dir_ / ("in" + std::to_string(i) + ".txt");
      WriteFileBytes(in, text);
      inputs.append(i ? "|" : "").append(in.string());
      if (i >= c.last_from) last += text;
    }
    std::string outputs;
    for (std::size_t i = 0; i < c.outputs; ++i)
      outputs.append(i ? "|" : "").append((dir_ / ("out" + std::to_string(i))).string());
    e.receiverCerts = {receiver};
    BSTR in = SysAllocString(platform::text::Utf8ToUtf16(inputs).c_str());
    BSTR out = SysAllocString(platform::text::Utf8ToUtf16(outputs).c_str());
    const LONG result = vardec::create::RunCreateOperation(
        e, in, &out, 1, c.flags | vdFile | vdToFileAction | vdUseLastCerts, 0, nullptr);
    SysFreeString(out);
    SysFreeString(in);
    ASSERT_EQ(result, 0);

    const auto [number, text] = Getter(&vardec::face::LastMessage);
    EXPECT_EQ(number, 0);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(platform::text::Utf16ToUtf8(*text) == last) << "not the processed data";
    WriteFileBytes(dir_ / "last.txt", last);
    const auto [encoded_number, encoded] = Getter(&vardec::face::LastMessageEncoded);
    EXPECT_EQ(encoded_number, 0);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_TRUE(platform::text::Utf16ToUtf8(*encoded) == ToolBase64(dir_ / "last.txt"));
    if (c.flags == vdEncode && c.outputs == 1) {
      // The file written is the same text.
      EXPECT_TRUE(ReadFileText(dir_ / "out0") == ToolBase64(dir_ / "last.txt"));
    }
  }
}

}  // namespace
