// Decryption of DER and BER files made by `openssl cms -encrypt`, streamed from the file: every
// cipher of the module, padding edges and the reader's piece boundaries, and damaged files that
// must give what the same bytes give when decrypted from memory, with no output left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/cms.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/decode/decode_core.h"
#include "crypto/decode/enveloped_file.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/sys/unique_fd.h"
#include "tests/support/read_file.h"

namespace {

using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Plain: `size` bytes that differ from piece to piece (a misplaced piece shows).
std::string Plain(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 0x9E3779B9u ^ static_cast<std::uint32_t>(size);
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Every option of `openssl cms` that selects a cipher of the legacy provider needs it loaded.
std::vector<std::string> CipherArgs(const std::string& cipher) {
  for (const char* legacy : {"-des", "-rc2-40", "-rc2-64", "-rc2-128", "-rc4"}) {
    if (cipher == legacy) return {"-provider", "legacy", "-provider", "default", cipher};
  }
  return {cipher};
}

class DecryptFileTest : public create_sign_test::EngineTest {
 protected:
  void SetUp() override {
    create_sign_test::EngineTest::SetUp();
    AddToMy("encrypt");
    engine_->CfgToFile = vdFileDer | vdOverwrite;
    engine_->CfgFileHeader = 0;
  }

  // Encrypt: `plain` encrypted by the openssl tool for "encrypt" with `cipher`, as DER
  // (definite lengths) or, with `stream`, BER (indefinite lengths, the content in chunks).
  std::filesystem::path Encrypt(const std::string& plain, const std::string& cipher, bool stream) {
    EXPECT_TRUE(WriteFileBytes(dir_ / "plain.bin", plain));
    const std::filesystem::path out = dir_ / (stream ? "msg.ber" : "msg.der");
    std::vector<std::string> args = {"cms", "-encrypt", "-binary"};
    for (const std::string& a : CipherArgs(cipher)) args.push_back(a);
    if (stream) args.push_back("-stream");
    for (const std::string& a : {std::string("-in"), (dir_ / "plain.bin").string(),
                                 std::string("-outform"), std::string("DER"),
                                 std::string("-out"), out.string(),
                                 Pki("encrypt.cert.pem").string()}) {
      args.push_back(a);
    }
    int status = -1;
    Openssl(args, &status);
    EXPECT_EQ(status, 0);
    return out;
  }

  // DecryptFileToFile: DecryptFileFromFile of `message` into `dest` (DER input, replaced
  // output, no bundle header).
  LONG DecryptFileToFile(const std::filesystem::path& message, const std::filesystem::path& dest,
                         DWORD extra = 0) {
    platform::Bstr in(ToBstrText(message)), out(ToBstrText(dest)), none(u"");
    SetLastError(0);
    return vardec::decode::RunDecodeOperation(*engine_, in.get(),
                                              vdEncrypt | vdFromFile | vdFile | extra, out.get(),
                                              none.get(), 0, nullptr, nullptr);
  }

  // DecryptInMemory: the same bytes decrypted from memory (the message given as Base64 text).
  LONG DecryptInMemory(const std::string& der) {
    std::unique_ptr<char, CCryptoContext::FreeBytes> text;
    DWORD length = 0;
    EXPECT_EQ(vardec::EncodeBase64(reinterpret_cast<const BYTE*>(der.data()),
                                   static_cast<DWORD>(der.size()), &text, &length),
              0);
    const std::string base64(text.get());
    platform::Bstr in(std::u16string(base64.begin(), base64.end())), none(u"");
    SetLastError(0);
    return vardec::decode::RunDecodeOperation(*engine_, in.get(), vdEncrypt, none.get(), none.get(),
                                              0, nullptr, nullptr);
  }

  std::string LastMessage() const {
    return std::string(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                       engine_->lastMessageLength);
  }

  static std::u16string ToBstrText(const std::filesystem::path& p) {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
  }
};

// Padded: the length of CBC content for `n` plain octets in blocks of `block` (PKCS #7
// padding always adds one to `block` octets); a stream cipher pads nothing.
std::uint64_t Padded(std::size_t n, std::size_t block) {
  return block == 1 ? n : (n / block + 1) * block;
}

// The layout that the reader finds agrees with what openssl makes: the message without its
// content parses, and the content is the content openssl wrote (seen in its DER form, where
// the content is the last element of the file).
TEST_F(DecryptFileTest, TheReaderFindsWhatOpensslWrote) {
  struct Case {
    const char* cipher;
    std::size_t block;
    std::size_t size;
    bool stream;
  } cases[] = {
      {"-aes256", 16, 3 * kMiB + 7, false},  // three read pieces and a part
      {"-aes256", 16, 3 * kMiB + 7, true},
      {"-des3", 8, 10000, true},
      {"-rc4", 1, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cipher) + (c.stream ? " BER" : " DER") + " " +
                 std::to_string(c.size));
    const std::filesystem::path message = Encrypt(Plain(c.size), c.cipher, c.stream);
    platform::UniqueFd fd(::open(message.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const std::uint64_t size = std::filesystem::file_size(message);
    const std::optional<vardec::EnvelopedFileLayout> layout =
        vardec::ScanEnvelopedFile(fd.get(), size);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->content_length, Padded(c.size, c.block));
    const unsigned char* p = layout->shell_der.data();
    const platform::crypt::CmsContentInfoPtr shell(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(layout->shell_der.size())));
    EXPECT_NE(shell, nullptr);

    std::string content;
    std::size_t largest_piece = 0;
    ASSERT_TRUE(vardec::ReadEnvelopedContent(fd.get(), size, [&](const BYTE* d, std::size_t n) {
      content.append(reinterpret_cast<const char*>(d), n);
      largest_piece = std::max(largest_piece, n);
      return true;
    }));
    EXPECT_LE(largest_piece, kMiB);
    int status = -1;
    const std::filesystem::path der = dir_ / "as.der";
    Openssl({"cms", "-cmsout", "-inform", "DER", "-in", message.string(), "-outform", "DER",
             "-out", der.string()},
            &status);
    ASSERT_EQ(status, 0);
    const std::string der_bytes = ReadFileText(der);
    ASSERT_GE(der_bytes.size(), content.size());
    EXPECT_TRUE(der_bytes.compare(der_bytes.size() - content.size(), content.size(), content) ==
                0);
  }
}

// Every cipher, DER and BER, sizes at the padding edges and across the reader's pieces: the
// file decrypted from the file holds the plain text, as lastMessage does.
TEST_F(DecryptFileTest, WhatOpensslEncryptsDecryptsFromTheFile) {
  struct Case {
    const char* cipher;
    std::size_t size;
  } cases[] = {
      {"-des", 7},       {"-des", 8},          {"-des3", 1},       {"-des3", 16},
      {"-rc2-40", 9},    {"-rc2-64", 64},      {"-rc2-128", 100},  {"-rc4", 1},
      {"-rc4", 4097},    {"-aes128", 15},      {"-aes128", 16},    {"-aes128", 17},
      {"-aes192", 4096}, {"-aes256", 0},       {"-aes256", kMiB},  // one whole piece
      {"-aes256", kMiB - 16},                  // the last block in the next piece
      {"-aes256", 2 * kMiB + 1},
  };
  for (const Case& c : cases) {
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.cipher) + (stream ? " BER" : " DER") + " " +
                   std::to_string(c.size));
      const std::string plain = Plain(c.size);
      const std::filesystem::path message = Encrypt(plain, c.cipher, stream);
      const std::filesystem::path dest = dir_ / "plain.out";
      std::filesystem::remove(dest);
      ASSERT_EQ(DecryptFileToFile(message, dest), 0);
      EXPECT_TRUE(ReadFileText(dest) == plain);
      EXPECT_TRUE(LastMessage() == plain);
      ASSERT_TRUE(engine_->receiverCerts[0]);
    }
  }
}

// Damaged files: each gives what the same bytes give from memory, and writes nothing.
TEST_F(DecryptFileTest, ADamagedFileGivesTheNumberOfTheMessageInMemoryAndNoOutput) {
  const std::string der = ReadFileText(Encrypt(Plain(50000), "-aes128", false));
  const std::string ber = ReadFileText(Encrypt(Plain(50000), "-aes128", true));
  ASSERT_GT(der.size(), 1000u);
  ASSERT_GT(ber.size(), 1000u);
  ASSERT_EQ(ber.substr(ber.size() - 28, 2), std::string("\x04\x10", 2)) << "the last chunk";
  auto flip = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  // The first chunk's length (after "A0 80 04", the content's start) made to reach past the
  // file.
  auto LongFirstChunk = [](std::string s) {
    const std::size_t at = s.find(std::string("\xA0\x80\x04", 3));
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return s;
    s[at + 3] = '\x84';
    s[at + 4] = '\x7F';
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"DER cut in the recipients", der.substr(0, 200)},
      {"DER cut in the content", der.substr(0, der.size() / 2)},
      {"DER without its last octet", der.substr(0, der.size() - 1)},
      {"DER with an octet after it", der + '\0'},
      // The plain text is whole blocks, so its last block is all padding (0x10 each); a bit
      // flipped in the block before turns the padding length into 0x11, which is always
      // refused (damage in the last block itself leaves valid padding once in 256 runs).
      {"DER with the padding damaged", flip(der, der.size() - 17)},
      {"DER with the outer length one short", flip(der, 3)},
      {"DER of another content type", flip(der, 14)},
      {"BER cut in a chunk", ber.substr(0, ber.size() / 2)},
      {"BER without its end-of-contents octets", ber.substr(0, ber.size() - 2)},
      {"BER with an octet after it", ber + '\0'},
      // The same through the last octet of the chunk before the last (the tool writes the
      // final block as a chunk of its own, followed by five end-of-contents octets pairs).
      {"BER with the padding damaged", flip(ber, ber.size() - 10 - 18 - 1)},
      {"BER with a chunk longer than the file", LongFirstChunk(ber)},
      {"not a message", std::string(3000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LONG in_memory = DecryptInMemory(c.bytes);
    const LONG in_memory_info = engine_->lastError.GetInfo();
    EXPECT_NE(in_memory, 0);
    const std::filesystem::path message = dir_ / "damaged.der";
    EXPECT_TRUE(WriteFileBytes(message, c.bytes));
    const std::filesystem::path dest = dir_ / "must-not-exist.out";
    EXPECT_EQ(DecryptFileToFile(message, dest), in_memory);
    EXPECT_EQ(engine_->lastError.GetInfo(), in_memory_info);
    EXPECT_EQ(engine_->lastMessageLength, 0u);
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
}

// The size is checked before anything is read: a file beyond 32 bits of size is 15.
TEST_F(DecryptFileTest, AFileBeyondFourGibibytesIsRefusedBeforeItIsRead) {
  const std::filesystem::path message = Encrypt(Plain(100), "-aes256", false);
  std::filesystem::resize_file(message, (std::uintmax_t{1} << 32) + 1);  // sparse
  const std::filesystem::path dest = dir_ / "plain.out";
  EXPECT_EQ(DecryptFileToFile(message, dest), 15);
  EXPECT_FALSE(std::filesystem::exists(dest));
}

// A signed message inside: decrypted from the file, then verified, as from memory.
TEST_F(DecryptFileTest, DecryptAndVerifyReadsTheFileInPieces) {
  AddToMy("sign");
  EXPECT_TRUE(WriteFileBytes(dir_ / "data.txt", "podepsaná data\n"));
  int status = -1;
  Openssl({"cms", "-sign", "-binary", "-nodetach", "-in", (dir_ / "data.txt").string(),
           "-signer", Pki("sign.cert.pem").string(), "-inkey", Pki("sign.key.pem").string(),
           "-outform", "DER", "-out", (dir_ / "signed.der").string()},
          &status);
  ASSERT_EQ(status, 0);
  const std::filesystem::path message = Encrypt(ReadFileText(dir_ / "signed.der"), "-aes256", true);
  const std::filesystem::path dest = dir_ / "data.out";
  engine_->CfgVerify = 0;
  EXPECT_EQ(DecryptFileToFile(message, dest, vdSign), 0);
  EXPECT_EQ(ReadFileText(dest), "podepsaná data\n");
}

}  // namespace
