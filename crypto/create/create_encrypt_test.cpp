// Encryption through the create core, checked by decrypting with the openssl tool for each
// receiver and each content algorithm.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/engine/vd_action.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace create_sign_test {
namespace {

using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

// BytesRead: what this process has read through read() and its kin so far (/proc/self/io).
long long BytesRead() {
  std::istringstream io(ReadFileText("/proc/self/io"));
  std::string field;
  long long value = -1;
  while (io >> field >> value)
    if (field == "rchar:") return value;
  return -1;
}

class EncryptTest : public EngineTest {
 protected:
  // Decrypt: openssl cms -decrypt of the DER message for the PKI's receiver `name`.
  std::string Decrypt(const std::string& der, const std::string& name, int* status) {
    EXPECT_TRUE(WriteFileBytes(dir_ / "env.der", der));
    // The legacy provider for DES, RC2 and RC4.
    Openssl({"cms", "-decrypt", "-provider", "legacy", "-provider", "default", "-binary",
             "-inform", "DER", "-in", (dir_ / "env.der").string(),
             "-recip", Pki(name + ".cert.pem").string(), "-inkey",
             Pki(name + ".key.pem").string(), "-out", (dir_ / "plain.bin").string()},
            status);
    return ReadFileText(dir_ / "plain.bin");
  }
};

TEST_F(EncryptTest, TwoReceiversDecryptEachContentAlgorithm) {
  engine_->receiverCerts = {AddToAddressBook("encrypt"), AddToAddressBook("tls")};
  struct Case {
    SHORT number;
    SHORT rc2_bits;
    const char* oid;        // what openssl prints as the content algorithm
    const char* parameter;  // a line of its parameters (the RC2 version names the key length)
  } cases[] = {
      {1, 0, "des-cbc", ""},       // DES (legacy provider)
      {2, 0, "des-ede3-cbc", ""},  // 3DES
      {3, 40, "rc2-cbc", "INTEGER           :A0"},  // RC2, 40-bit key (the default length)
      {3, 64, "rc2-cbc", "INTEGER           :78"},  // RC2, 64-bit key
      {3, 128, "rc2-cbc", "INTEGER           :3A"}, // RC2, 128-bit key
      {4, 0, "rc4", ""},           // RC4 (legacy provider), the default algorithm
      {5, 0, "aes-128-cbc", ""},
      {6, 0, "aes-192-cbc", ""},
      {7, 0, "aes-256-cbc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid + std::string(" ") + std::to_string(c.rc2_bits));
    engine_->CfgContentEncryptionAlgorithmNumber = c.number;
    engine_->CfgRc2KeyBitLen = c.rc2_bits;
    std::u16string out;
    ASSERT_EQ(Run(vdEncrypt | vdUseLastCerts, u"tajná zpráva", &out), 0);
    const std::string der = Unbase64(out);
    EXPECT_TRUE(WriteFileBytes(dir_ / "print.der", der));
    const std::string print = Openssl({"cms", "-cmsout", "-print", "-inform", "DER", "-in",
                                       (dir_ / "print.der").string()});
    EXPECT_NE(print.find(c.oid), std::string::npos);
    EXPECT_NE(print.find(c.parameter), std::string::npos);
    size_t recipients = 0;
    for (size_t at = print.find("d.ktri:"); at != std::string::npos;
         at = print.find("d.ktri:", at + 1))
      ++recipients;
    EXPECT_EQ(recipients, 2u);
    for (const char* name : {"encrypt", "tls"}) {
      SCOPED_TRACE(name);
      int status = -1;
      EXPECT_EQ(Decrypt(der, name, &status), platform::text::FromUtf16(u"tajná zpráva", CP_ACP));
      EXPECT_EQ(status, 0);
    }
  }
}

TEST_F(EncryptTest, RefusedAlgorithmsAndMissingReceivers) {
  engine_->receiverCerts = {AddToAddressBook("encrypt")};
  std::u16string out;
  struct Case {
    const char* name;
    SHORT number, rc2_bits;
    LONG expected;
  } cases[] = {
      {"number outside the table", 11, 40, 42},
      {"an RC2 key length OpenSSL cannot write", 3, 56, 40},
      // OpenSSL's CMS (its own tool too) decrypts key-wrapped content as nothing, so nothing
      // could read such a message.
      {"AES-128 key wrap", 8, 40, 40},
      {"AES-192 key wrap", 9, 40, 40},
      {"AES-256 key wrap", 10, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->CfgContentEncryptionAlgorithmNumber = c.number;
    engine_->CfgRc2KeyBitLen = c.rc2_bits;
    EXPECT_EQ(Run(vdEncrypt | vdUseLastCerts, u"x", &out), c.expected);
  }
  // No receiver and no default, without dialogs.
  engine_->CfgContentEncryptionAlgorithmNumber = 7;
  EXPECT_EQ(Run(vdEncrypt, u"x", &out), 3026);
}

TEST_F(EncryptTest, SignAndEncryptEnvelopesTheSignedTextWithItsZero) {
  AddToMy("sign");
  engine_->receiverCerts = {AddToAddressBook("encrypt")};
  engine_->CfgContentEncryptionAlgorithmNumber = 7;
  std::u16string out;
  ASSERT_EQ(Run(vdSign | vdEncrypt | vdUseLastCerts, u"podepsáno", &out, 1, 1), 0);
  int status = -1;
  const std::string inner = Decrypt(Unbase64(out), "encrypt", &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(inner.empty());
  EXPECT_EQ(inner.back(), '\0');
  const std::string signed_der =
      Unbase64(platform::text::ToUtf16(inner.substr(0, inner.size() - 1), CP_ACP));
  EXPECT_TRUE(WriteFileBytes(dir_ / "signed.der", signed_der));
  Openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", (dir_ / "signed.der").string(),
           "-CAfile", Pki("ca-chain.pem").string(), "-out", (dir_ / "content.bin").string()},
          &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileText(dir_ / "content.bin"), platform::text::FromUtf16(u"podepsáno", CP_ACP));
}

TEST_F(EncryptTest, FileTooLargeToEncryptIsRefusedBeforeItIsRead) {
  engine_->receiverCerts = {AddToAddressBook("encrypt")};
  engine_->CfgContentEncryptionAlgorithmNumber = 7;
  // 2.5 GiB without a block on the disk: reading it would show in the counter.
  const std::filesystem::path big = dir_ / "big.bin";
  EXPECT_TRUE(WriteFileBytes(big, "x"));
  std::filesystem::resize_file(big, (std::uintmax_t{5} << 30) / 2);
  const long long before = BytesRead();
  ASSERT_GE(before, 0);
  std::u16string out;
  EXPECT_EQ(Run(vdEncrypt | vdFile | vdUseLastCerts, platform::text::Utf8ToUtf16(big.string()),
                &out),
            40);
  EXPECT_LT(BytesRead() - before, 1 << 20);
  EXPECT_EQ(engine_->lastMessage, nullptr);
}


// A text result is made line by line while the message is encrypted: it must be the base64
// tool's text of the message in 72-character lines ended by CR LF, with no zero, whatever the
// message's size against a line and against the pieces it is encrypted in, and decrypt to the
// text.
TEST_F(EncryptTest, TextResultIsTheToolsBase64OfTheMessage) {
  engine_->receiverCerts = {AddToAddressBook("encrypt")};
  engine_->CfgContentEncryptionAlgorithmNumber = 7;
  engine_->CfgCodePageNumber = 1;
  struct Case {
    const char* what;
    std::size_t size;  // of the text
  } cases[] = {
      {"one character", 1},
      {"a few lines", 500},
      {"past one piece of encryption", (1u << 20) + 77},
      {"past two pieces of text lines", 2 * 54 * 16384 + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string text(c.size, u'a');
    for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char16_t>(u'a' + k % 26);
    std::u16string out;
    ASSERT_EQ(Run(vdEncrypt | vdUseLastCerts, text, &out), 0);
    EXPECT_EQ(out.find(u'\0'), std::u16string::npos);
    const std::string der = Unbase64(out);
    EXPECT_TRUE(WriteFileBytes(dir_ / "message.der", der));
    const testing_support::ProcessResult base64 =
        testing_support::RunProcess({"base64", "-w", "72", (dir_ / "message.der").string()});
    ASSERT_TRUE(base64.ok()) << base64.err;
    std::string expected;
    for (char ch : base64.out) {
      if (ch == '\n') expected += '\r';
      expected += ch;
    }
    EXPECT_TRUE(platform::text::FromUtf16(out, CP_ACP) == expected) << "not the tool's text";
    int status = -1;
    EXPECT_TRUE(Decrypt(der, "encrypt", &status) == platform::text::FromUtf16(text, CP_ACP));
    EXPECT_EQ(status, 0);
  }
}


// Files encrypted to DER files are streamed: each message must be DER of definite length (the
// openssl tool re-encodes it to the same bytes) and decrypt to its files' bytes, whatever the
// cipher's padding and however long the length fields around the content grow.
TEST_F(EncryptTest, FilesToDerFilesAreStreamedAsDefiniteLengthMessages) {
  engine_->receiverCerts = {AddToAddressBook("encrypt")};
  engine_->CfgWarningDlg = 0;
  engine_->CfgToFile = vdFileDer | vdOverwrite;
  struct Case {
    const char* what;
    SHORT number;
    std::vector<std::size_t> sizes;  // the input files, in one message (no separate processing)
  } cases[] = {
      {"aes-256, one byte", 7, {1}},
      {"aes-256, a whole block (a block of padding follows)", 7, {16}},
      {"aes-256, the content's enclosing lengths past 127", 7, {90}},
      {"aes-256, two-byte length fields", 7, {300}},
      {"aes-256, three-byte length fields, past one read piece", 7, {(1u << 20) + 3}},
      {"aes-256, four-byte length fields", 7, {(16u << 20) + 1}},
      {"3des, one byte short of a block", 2, {7}},
      {"rc4 (no padding)", 4, {1000}},
      {"two files read one after the other", 5, {5, 70000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine_->CfgContentEncryptionAlgorithmNumber = c.number;
    std::string paths;
    std::string content;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      std::string bytes(c.sizes[i], '\0');
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 + i);
      const std::filesystem::path in = dir_ / ("in" + std::to_string(i) + ".bin");
      EXPECT_TRUE(WriteFileBytes(in, bytes));
      content += bytes;
      paths.append(i ? "|" : "").append(in.string());
    }
    const std::filesystem::path out = dir_ / "out.p7m";
    std::u16string target = platform::text::Utf8ToUtf16(out.string());
    ASSERT_EQ(Run(vdEncrypt | vdFile | vdToFileAction | vdUseLastCerts,
                  platform::text::Utf8ToUtf16(paths), &target),
              0);
    // The files' data stays the last message (read once, into it).
    ASSERT_NE(engine_->lastMessage, nullptr);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                            engine_->lastMessageLength) == content);
    const std::string der = ReadFileText(out);
    ASSERT_GT(der.size(), 2u);
    int status = -1;
    Openssl({"cms", "-cmsout", "-inform", "DER", "-outform", "DER", "-in", out.string(), "-out",
             (dir_ / "again.der").string()},
            &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ReadFileText(dir_ / "again.der") == der) << "not DER as the openssl tool writes it";
    EXPECT_TRUE(Decrypt(der, "encrypt", &status) == content);
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace create_sign_test
