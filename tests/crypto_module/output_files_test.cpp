// Output files of the loaded module as callers write them through its exported functions:
// several processes appending to one output at once, a FIFO or device at the output name, and an
// overwrite of another user's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

constexpr SHORT kFileDer = 1;       // vdFileDer: an encoded text is still appended as text
constexpr SHORT kAddIntoPkcs7 = 2;  // vdAddIntoPkcs7: created anew
constexpr SHORT kOverwrite = 4;     // vdOverwrite

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

class OutputFiles : public crypto_module_testing::ModuleExportsTest {
 protected:
  // EncodeToFile: `message` Base64-encoded into `path` as CfgToFile `to_file` says.
  LONG EncodeToFile(SHORT to_file, const std::string& message, const fs::path& path) {
    if (LONG e = Fn<LONG(SHORT)>("SetCfgToFileW")(to_file)) return e;
    platform::Bstr text(Wide(message));
    platform::Bstr file(Wide(path.string()));
    return Fn<LONG(BSTR, BSTR)>("EncodeToFileW")(text.get(), file.get());
  }
  // Encoded: the module's Base64 text of `message`, without its line end.
  std::string Encoded(const std::string& message) {
    platform::Bstr text(Wide(message));
    BSTR out = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR, BSTR*)>("EncodeW")(text.get(), &out), 0);
    std::string ascii;
    for (UINT i = 0; out != nullptr && i < SysStringLen(out); ++i) {
      ascii += static_cast<char>(out[i]);
    }
    SysFreeString(out);
    while (!ascii.empty() && (ascii.back() == '\n' || ascii.back() == '\r')) ascii.pop_back();
    return ascii;
  }
};

// Eight processes append ten results each to one output at the same time: every result is in
// the file once, whole.
TEST_F(OutputFiles, EightProcessesAppendingToOneOutputLoseNothing) {
  constexpr int kProcesses = 8;
  constexpr int kAppends = 10;
  const fs::path output = work_ / "shared.b64";
  const auto message = [](int p, int i) {
    return "process " + std::to_string(p) + " result " + std::to_string(i);
  };
  std::vector<testing_support::ForkedChild> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Copies of this process with the module loaded: their appends start together and overlap,
    // which programs that each load the module first would not.
    children.emplace_back([&, p] {
      for (int i = 0; i < kAppends; ++i) {
        if (EncodeToFile(kFileDer, message(p, i), output) != 0) return 1;
      }
      return 0;
    });
    ASSERT_TRUE(children.back().started());
  }
  for (testing_support::ForkedChild& child : children) {
    EXPECT_TRUE(testing_support::ExitedWith(child.Wait(), 0)) << "an append failed";
  }
  std::map<std::string, int> lines;
  std::istringstream text(testing_support::ReadFileText(output));
  int total = 0;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lines[line];
    ++total;
  }
  EXPECT_EQ(total, kProcesses * kAppends);
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kAppends; ++i) {
      SCOPED_TRACE(message(p, i));
      EXPECT_EQ(lines[Encoded(message(p, i))], 1);
    }
  }
  // Nothing but the output stays in the folder: no temporary file, no lock file.
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
}

// A FIFO at the output name takes the result itself in every mode of CfgToFile: its reader gets
// the Base64 text, which openssl decodes to the message, and no regular file takes its place.
TEST_F(OutputFiles, AFifoAtTheOutputNameIsWrittenInPlace) {
  const fs::path fifo = work_ / "pipe.b64";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* why;
    SHORT to_file;
  } rows[] = {
      {"appended to", 0},
      {"appended to, text in the DER form", kFileDer},
      {"created anew in merge mode", kAddIntoPkcs7},
      {"created anew", kOverwrite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::string message = std::string("zprava: ") + row.why;
    testing_support::FifoReader reader(fifo);
    ASSERT_TRUE(reader.started());
    EXPECT_EQ(EncodeToFile(row.to_file, message, fifo), 0);
    const std::optional<std::string> received = reader.Finish();
    ASSERT_TRUE(received.has_value());
    testing_support::ProcessOptions decode;
    decode.input = *received;
    const testing_support::ProcessResult decoded =
        testing_support::RunProcess({"openssl", "base64", "-d"}, decode);
    EXPECT_TRUE(decoded.ok()) << decoded.err;
    EXPECT_EQ(decoded.out, message);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Nothing but the FIFO in the folder: no temporary file, no lock file.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
  }
}

// A character device at the output name is written, never replaced. The device is the null
// device, at a name no mistake can harm: root's own node in the work folder, or for anyone else
// /dev/null, whose folder they cannot change.
TEST_F(OutputFiles, ACharacterDeviceAtTheOutputNameIsWrittenInPlace) {
  fs::path device = "/dev/null";
  if (::geteuid() == 0) {
    device = work_ / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
      GTEST_SKIP() << "no device node can be made here";
    }
  } else if (::access("/dev", W_OK) == 0) {
    GTEST_SKIP() << "this user may change /dev";
  }
  for (const SHORT to_file : {SHORT{0}, kFileDer, kAddIntoPkcs7, kOverwrite}) {
    SCOPED_TRACE(to_file);
    EXPECT_EQ(EncodeToFile(to_file, "do prazdna", device), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  }
}

// Root overwriting a user's output leaves it the user's, with its mode, as writing it in place
// would.
TEST_F(OutputFiles, AnOverwriteKeepsTheOwnerGroupAndModeOfTheReplacedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root writes another user's file";
  const fs::path output = work_ / "theirs.b64";
  ASSERT_TRUE(testing_support::WriteFileBytes(output, "old\r\n"));
  ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
  ASSERT_EQ(EncodeToFile(kOverwrite, "new", output), 0);
  EXPECT_EQ(testing_support::ReadFileText(output), Encoded("new") + "\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An output list is cut at its "|": one of nothing but "|" was given but has no path to take
// (14), unlike a list that is not there at all (19).
TEST_F(OutputFiles, AListOfOnlySeparatorsHasNoPathToTake) {
  const struct Row {
    const char* why;
    std::u16string list;
    LONG expected;
  } rows[] = {
      // One separator, the shortest list that names nothing.
      {"one bar", u"|", 14},
      // A run of them collapses into the same.
      {"three bars", u"|||", 14},
      // No list at all is the missing location.
      {"an empty list", u"", 19},
  };
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(kOverwrite), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    platform::Bstr text(u"message");
    platform::Bstr list(row.list);
    EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("EncodeToFileW")(text.get(), list.get()), row.expected);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), row.expected);
  }
}

}  // namespace
