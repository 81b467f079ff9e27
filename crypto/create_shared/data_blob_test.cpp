// CDataBlob: reading files raw and as Base64 or PEM text (checked against openssl's DER), the
// BSTR reader, and the hand-over of its bytes.
#include "crypto/create_shared/data_blob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/create_shared/testing/create_shared_test_support.h"
#include "platform/text/code_page.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using create_test::ToolOutput;
using testing_support::WriteFileBytes;

std::string Contents(const CDataBlob& blob) {
  return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

class DataBlobTest : public testing::Test {
 protected:
  testing_support::ScopedUserState state_;
  std::filesystem::path dir_ = state_.root();
};

TEST_F(DataBlobTest, ReadsRawAndPemFiles) {
  const std::string key = (dir_ / "k.pem").string();
  const std::string pub = (dir_ / "p\xc5\xbe.pem").string();  // "pž.pem": an ANSI name
  ToolOutput({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key});
  ToolOutput({"openssl", "pkey", "-in", key, "-pubout", "-out", pub});
  const std::string der = ToolOutput({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"});

  CDataBlob blob;
  const std::u16string path = platform::text::Utf8ToUtf16(pub);
  ASSERT_EQ(blob.ReadFile(path, false), 0);
  EXPECT_EQ(Contents(blob), der);
  ASSERT_EQ(blob.ReadFile(path, true), 0);
  EXPECT_EQ(Contents(blob), testing_support::ReadFileText(pub));
}

TEST_F(DataBlobTest, ReadFileFailures) {
  ASSERT_TRUE(WriteFileBytes(dir_ / "empty", ""));
  ASSERT_TRUE(WriteFileBytes(dir_ / "notb64", "-----BEGIN X----\nAAAA\n"));
  ASSERT_TRUE(WriteFileBytes(dir_ / "good", "YWJj"));
  struct Row {
    const char* why;
    std::u16string path;
    bool raw;
    LONG result;
  } rows[] = {
      {"missing file", platform::text::Utf8ToUtf16((dir_ / "none").string()), true, 14},
      {"a folder", platform::text::Utf8ToUtf16(dir_.string()), true, 14},
      {"empty file", platform::text::Utf8ToUtf16((dir_ / "empty").string()), true, 29},
      {"malformed armour", platform::text::Utf8ToUtf16((dir_ / "notb64").string()), false, 3},
      {"name outside the ANSI code page",
       platform::text::Utf8ToUtf16((dir_ / "\xe4\xb8\xad").string()), true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    CDataBlob blob;
    ASSERT_EQ(blob.ReadFile(platform::text::Utf8ToUtf16((dir_ / "good").string()), true), 0);
    EXPECT_EQ(blob.ReadFile(r.path, r.raw), r.result);
    EXPECT_EQ(blob.data(), nullptr);  // left empty
    EXPECT_EQ(blob.size(), 0u);
  }
}

TEST_F(DataBlobTest, DecodeBase64Numbers) {
  struct Row {
    const char* why;
    std::string text;
    LONG result;
    std::string bytes;
  } rows[] = {
      {"body", "YWJj\r\n", 0, "abc"},
      {"armour", "-----BEGIN PKCS7-----\r\nYWJj\r\n-----END PKCS7-----\r\n", 0, "abc"},
      {"no Base64 at all", " \r\n\t", 3, ""},
      {"incomplete group only", "YW", 3, ""},
      {"malformed armour line", "----BEGIN PKCS7-----\nYWJj", 3, ""},
      {"pad in the first place", "=WJj", 3, ""},
      {"pad in the second place", "Y=Jj", 3, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    CDataBlob blob;
    EXPECT_EQ(blob.DecodeBase64(r.text.data(), r.text.size()), r.result);
    EXPECT_EQ(Contents(blob), r.bytes);
  }
}

TEST_F(DataBlobTest, FromBase64Bstr) {
  CDataBlob blob;
  EXPECT_EQ(blob.FromBase64Bstr(nullptr), 30);
  platform::Bstr empty(u"");
  EXPECT_EQ(blob.FromBase64Bstr(empty.get()), 30);
  platform::Bstr foreign(u"YWJj\u4e2d");
  EXPECT_EQ(blob.FromBase64Bstr(foreign.get()), 1);
  // Characters of the code page that are not Base64 are skipped like any other.
  platform::Bstr text(u"-----BEGIN P\u0159\u00edloha-----\r\nYW\u017eJj\r\n-----END-----");
  ASSERT_EQ(blob.FromBase64Bstr(text.get()), 0);
  EXPECT_EQ(Contents(blob), "abc");
}

TEST_F(DataBlobTest, AttachAndDetach) {
  CDataBlob blob;
  CDataBlob::Buffer bytes = AllocateBytes(3);
  std::memcpy(bytes.get(), "xyz", 3);
  BYTE* const raw = bytes.get();
  DWORD size = 3;
  blob.Attach(&bytes, &size);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(blob.data(), raw);
  EXPECT_EQ(blob.size(), 3u);

  DWORD out = 0;
  CDataBlob::Buffer back = blob.Detach(&out);
  EXPECT_EQ(back.get(), raw);
  EXPECT_EQ(out, 3u);
  EXPECT_EQ(blob.data(), nullptr);
  EXPECT_EQ(blob.size(), 0u);
}

}  // namespace
