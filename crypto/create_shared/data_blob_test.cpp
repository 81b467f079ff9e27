// CDataBlob: reading files raw and as Base64 or PEM text (checked against openssl's DER), the
// BSTR reader, and the hand-over of its bytes; large buffers: pages made present at once or
// piece by piece as a file is read into them, and both without the kernel's help.
#include "crypto/create_shared/data_blob.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "crypto/create_shared/file_io.h"
#include "crypto/create_shared/present_pages.h"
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

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Beyond what the C run-time keeps free on its heap (at most its largest trim threshold,
// 64 MiB, whose pages may be present from earlier use): a buffer of this size is always a
// fresh mapping of its own.
constexpr std::size_t kLarge = 80u << 20;

// ResidentPages: how many of the pages of [p, p + size) are present (p on a page boundary).
std::size_t ResidentPages(const BYTE* p, std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((size + page - 1) / page);
  if (::mincore(const_cast<BYTE*>(p), size, flags.data()) != 0) return 0;
  std::size_t n = 0;
  for (unsigned char f : flags) n += f & 1;
  return n;
}

std::size_t Pages(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page;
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

// Past the first huge page: a checking allocator may write the first bytes of a block it
// hands out, and so make that huge page present.
TEST(AllocateBytesTest, FilledByCodeAllPagesPresentAtOnce) {
  if (!vardec::MakePresentAvailable()) GTEST_SKIP() << "the kernel cannot make pages present";
  CDataBlob::Buffer bytes = AllocateBytes(kLarge);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.get()) % kHugePage, 0u);
  EXPECT_EQ(ResidentPages(bytes.get(), kLarge), Pages(kLarge));
}

TEST(AllocateBytesTest, FilledByReadsPresentAsRead) {
  if (!vardec::MakePresentAvailable()) GTEST_SKIP() << "the kernel cannot make pages present";
  testing_support::ScopedUserState state;
  const std::filesystem::path file = state.root() / "large.bin";
  const std::size_t size = 20u << 20;  // two and a half of the reader's pieces
  const std::string content = create_test::RandomBytes(size, 45);
  ASSERT_TRUE(WriteFileBytes(file, content));

  CDataBlob::Buffer bytes = AllocateBytes(kLarge, FillBy::kReads);
  ASSERT_NE(bytes, nullptr);
  BYTE* const rest = bytes.get() + kHugePage;
  EXPECT_EQ(ResidentPages(rest, kLarge - kHugePage), 0u);  // left for the reader
  vardec::UniqueFd fd = vardec::OpenForReading(file);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(vardec::ReadExactly(fd.get(), bytes.get(), size));
  EXPECT_EQ(std::memcmp(bytes.get(), content.data(), size), 0);
  EXPECT_EQ(ResidentPages(rest, size - kHugePage), Pages(size - kHugePage));
  // Nothing beyond the huge page the read ended in was made present.
  const std::size_t read_end = (size + kHugePage - 1) / kHugePage * kHugePage;
  EXPECT_EQ(ResidentPages(bytes.get() + read_end, kLarge - read_end), 0u);
}

TEST(AllocateBytesTest, WithoutTheKernelsHelpPagesFaultInAsWritten) {
  const vardec::ScopedNoMakePresent no_help;
  CDataBlob::Buffer bytes = AllocateBytes(kLarge);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.get()) % kHugePage, 0u);
  EXPECT_EQ(ResidentPages(bytes.get() + kHugePage, kLarge - kHugePage), 0u);
  std::memset(bytes.get(), 0x5a, kLarge);  // the writer faults them in
  EXPECT_EQ(ResidentPages(bytes.get(), kLarge), Pages(kLarge));
}

// The thread ahead of the reader stays near it: before the first read it does the second piece
// and no more (given time to go further), and once it is joined nothing lies present further
// than two pieces beyond the last piece read.
TEST(AllocateBytesTest, PagesAheadOfTheReaderStayNearIt) {
  if (!vardec::MakePresentAvailable()) GTEST_SKIP() << "the kernel cannot make pages present";
  testing_support::ScopedUserState state;
  const std::filesystem::path file = state.root() / "large.bin";
  const std::size_t size = 5 * vardec::kPresentPiece;
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 24);
  ASSERT_TRUE(WriteFileBytes(file, content));

  const std::size_t capacity = 16 * vardec::kPresentPiece;
  CDataBlob::Buffer bytes = AllocateBytes(capacity, FillBy::kReads);
  ASSERT_NE(bytes, nullptr);
  {
    vardec::PresentAhead ahead(bytes.get(), capacity);
    // The first piece is the reader's; the thread may do the second.
    const std::size_t lead = 2 * vardec::kPresentPiece;
    for (int i = 0; i < 500 && ResidentPages(bytes.get() + lead - 4096, 4096) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to run on, were it free to
    EXPECT_EQ(ResidentPages(bytes.get() + lead, capacity - lead), 0u);
    vardec::UniqueFd fd = vardec::OpenForReading(file);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(vardec::ReadExactly(fd.get(), bytes.get(), size, &ahead));
  }
  EXPECT_EQ(std::memcmp(bytes.get(), content.data(), size), 0);
  const std::size_t reach = size + 3 * vardec::kPresentPiece;
  EXPECT_EQ(ResidentPages(bytes.get() + reach, capacity - reach), 0u);
}

// Whole files through the blob, with and without the kernel's help: sizes around the reader's
// 8 MiB pieces, and a read that starts inside a page.
TEST_F(DataBlobTest, ReadsLargeFilesWhole) {
  struct Row {
    const char* why;
    std::size_t size;
  } rows[] = {
      {"below the huge-page sizes", (100u << 10) + 1},
      {"less than a piece", (1u << 20) + 17},
      {"exactly one piece", 8u << 20},
      {"a piece and three bytes", (8u << 20) + 3},
      {"several pieces, the last one short", (25u << 20) + 4095},
  };
  const std::string all = create_test::RandomBytes((25u << 20) + 4095, 45);
  for (const bool help : {true, false}) {
    std::optional<vardec::ScopedNoMakePresent> no_help;
    if (!help) no_help.emplace();
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.why) + (help ? "" : ", without the kernel's help"));
      const std::string content = all.substr(all.size() - r.size);
      const std::filesystem::path file = dir_ / "large.bin";
      ASSERT_TRUE(WriteFileBytes(file, content));
      CDataBlob blob;
      ASSERT_EQ(blob.ReadFile(platform::text::Utf8ToUtf16(file.string()), true), 0);
      ASSERT_EQ(blob.size(), r.size);
      EXPECT_TRUE(Contents(blob) == content);

      CDataBlob::Buffer bytes = AllocateBytes(r.size + 5, FillBy::kReads);
      vardec::UniqueFd fd = vardec::OpenForReading(file);
      ASSERT_TRUE(vardec::ReadExactly(fd.get(), bytes.get() + 5, r.size));
      EXPECT_EQ(std::memcmp(bytes.get() + 5, content.data(), r.size), 0);
      EXPECT_FALSE(vardec::ReadExactly(fd.get(), bytes.get(), 1));  // the file has ended
    }
  }
}

}  // namespace
