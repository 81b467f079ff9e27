// Every writer of the system against a kill at random moments, a full disk (a file size limit)
// and what a killed writer left behind: the file under its final name is always the old one or
// the new one, never a fragment, and the next write leaves no temporary file.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/create_shared/file_bundle.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/registry.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/rounds.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;

// Content: the file's bytes, or nullopt when there is none.
std::optional<std::string> Content(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(p, ec))) return std::nullopt;
  return testing_support::ReadFileText(p);
}
std::string Pattern(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 12));
  return s;
}
// TempFiles: the writers' temporary files and lock files in `dir` and below.
std::vector<std::string> TempFiles(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (platform::IsAtomicTempName(name) || platform::IsAtomicLockName(name)) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// One writer of the system: what stands before, the operation, and the files it writes.
struct Writer {
  const char* name;
  // Prepare: puts the old state in place (the operation's folder is made empty first).
  std::function<void()> prepare;
  // Run: the operation; 0 on success, else its number.
  std::function<long()> run;
  // The files written, each with its old content (nullopt: none) and its new content.
  struct File {
    fs::path path;
    std::optional<std::string> old_content;
    std::string new_content;
    bool old_from_prepare = false;  // the old content is what prepare wrote
  };
  std::vector<File> files;
  fs::path folder;        // where the temporary files appear
  long full_disk_number;  // the operation's number when the disk is full
};

class WriterCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = state_.root() / "out";
    fs::create_directories(out_);
    big_new_ = Pattern(4 << 20, 'n');
    big_old_ = Pattern(2 << 20, 'o');
  }

  // WriteOutput: a COutputFileList of `options` aimed at `path`, written with `bytes`.
  static long WriteOutput(SHORT options, const fs::path& path, const std::string& bytes) {
    COutputFileList list(options);
    BSTR paths = SysAllocString(platform::text::Utf8ToUtf16(path.string()).c_str());
    long rc = list.SetPaths(paths);
    SysFreeString(paths);
    if (rc == 0) {
      rc = list.Write(reinterpret_cast<const BYTE*>(bytes.data()),
                      static_cast<DWORD>(bytes.size()));
    }
    return rc;
  }

  // Bundle: a bundle with header holding the given members.
  static std::string Bundle(const std::vector<std::pair<std::string, std::string>>& members) {
    const std::string magic = "NodrimFiles:";
    size_t header = magic.size() + 9 + 1;
    for (const auto& m : members) header += m.first.size() + 73;
    char field[16];
    std::string text = magic;
    std::snprintf(field, sizeof field, "%08x|", static_cast<unsigned>(header));
    text += field;
    for (const auto& m : members) {
      text += m.first + "|";
      std::snprintf(field, sizeof field, "%08x|", static_cast<unsigned>(m.second.size()));
      text += field;
      for (int i = 0; i < 6; ++i) text += "01d00000|";
      text += "00000020|";
    }
    text += "|";
    for (const auto& m : members) text += m.second;
    return text;
  }

  void SetMessage(const std::string& bytes) {
    engine_.FreeLastMessage();
    engine_.lastMessage.reset(static_cast<BYTE*>(std::malloc(bytes.size() + 1)));
    std::memcpy(engine_.lastMessage.get(), bytes.data(), bytes.size());
    engine_.lastMessageLength = static_cast<DWORD>(bytes.size());
  }

  static long SetHiveValue(const std::string& name, const std::string& data) {
    return RegSetValueExA(HKEY_CURRENT_USER, name.c_str(), 0, REG_BINARY,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }

  std::vector<Writer> Writers() {
    std::vector<Writer> w;
    const fs::path output = out_ / "message.p7m";
    const fs::path unpacked = out_ / "unpacked";
    w.push_back({"overwrite an output",
                 [=, this] { ASSERT_TRUE(testing_support::WriteFileBytes(output, big_old_)); },
                 [=, this] { return WriteOutput(vdOverwrite, output, big_new_); },
                 {{output, big_old_, big_new_}}, out_, 20});
    w.push_back({"create an output", [] {},
                 [=, this] { return WriteOutput(vdOverwrite, output, big_new_); },
                 {{output, std::nullopt, big_new_}}, out_, 20});
    w.push_back({"append to an output",
                 [=, this] { ASSERT_TRUE(testing_support::WriteFileBytes(output, big_old_)); },
                 [=, this] { return WriteOutput(0, output, big_new_); },
                 {{output, big_old_, big_old_ + big_new_}}, out_, 20});
    w.push_back({"replace a message signatures were added into",
                 [=, this] { ASSERT_TRUE(testing_support::WriteFileBytes(output, big_old_)); },
                 [=, this] { return WriteOutput(vdAddIntoPkcs7, output, big_new_); },
                 {{output, big_old_, big_new_}}, out_, 20});
    const std::string small = "second member\n";
    w.push_back({"unpack a bundle",
                 [=, this] {
                   fs::create_directories(unpacked);
                   ASSERT_TRUE(testing_support::WriteFileBytes(unpacked / "a.bin", big_old_));
                   SetMessage(Bundle({{"a.bin", big_new_}, {"b.txt", small}}));
                   engine_.CfgFileHeader = 1;
                   engine_.CfgToFile = vdOverwrite;
                 },
                 [=, this] {
                   return vardec::SaveMessageOrUnpackBundle(
                       engine_, platform::text::Utf8ToUtf16(unpacked.string()));
                 },
                 {{unpacked / "a.bin", big_old_, big_new_},
                  {unpacked / "b.txt", std::nullopt, small}},
                 unpacked, 20});
    w.push_back({"save the last message",
                 [=, this] {
                   ASSERT_TRUE(testing_support::WriteFileBytes(output, big_old_));
                   SetMessage(big_new_);
                   engine_.CfgFileHeader = 0;
                   engine_.CfgToFile = vdOverwrite;
                 },
                 [=, this] {
                   return vardec::SaveMessageOrUnpackBundle(
                       engine_, platform::text::Utf8ToUtf16(output.string()));
                 },
                 {{output, big_old_, big_new_}}, out_, 20});
    // The hive and store files are the registry's and the store's own: their new content is
    // what a run without a kill writes (recorded by Calibrate).
    const fs::path hive = platform::registry::HivePath(HKEY_CURRENT_USER);
    w.push_back({"write a hive",
                 [=, this] {
                   fs::remove(hive);
                   ASSERT_EQ(SetHiveValue("old", big_old_.substr(0, 512 << 10)), 0);
                 },
                 [=, this] { return SetHiveValue("new", big_new_.substr(0, 1 << 20)); },
                 {{hive, std::nullopt, "", true}}, hive.parent_path(), ERROR_CANTWRITE});
    w.push_back({"import into a store",
                 [] {
                   fs::remove_all(platform::crypt::SystemStoreFolder("MY"));
                   ASSERT_TRUE(platform::crypt::CertStore::OpenSystem("MY"));
                 },
                 [=, this] {
                   const auto store = platform::crypt::CertStore::OpenSystem("MY");
                   return store && store->AddCertificate(
                                       cert_, platform::crypt::AddDisposition::kUseExisting)
                              ? 0L
                              : static_cast<long>(GetLastError());
                 },
                 {}, fs::path(), ERROR_DISK_FULL});
    return w;
  }

  // Calibrate: runs `w` once from its old state; fills in the new content of files the test
  // cannot know beforehand and the store's file, and gives the run's duration.
  std::chrono::nanoseconds Calibrate(Writer& w) {
    Reset(w);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(w.run(), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    if (w.files.empty()) {
      // The store: the one certificate file the import made.
      const fs::path folder = platform::crypt::SystemStoreFolder("MY");
      w.folder = folder;
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".cer") {
          w.files.push_back({e.path(), std::nullopt, testing_support::ReadFileText(e.path())});
        }
      }
      EXPECT_EQ(w.files.size(), 1u);
    }
    for (Writer::File& f : w.files) {
      if (f.new_content.empty()) f.new_content = testing_support::ReadFileText(f.path);
    }
    return took;
  }

  void Reset(Writer& w) {
    SetLastError(0);
    fs::remove_all(out_);
    fs::create_directories(out_);
    w.prepare();
    for (Writer::File& f : w.files) {
      if (f.old_from_prepare) f.old_content = Content(f.path);
      if (f.old_content) {
        ASSERT_EQ(Content(f.path), f.old_content) << f.path;
      }
    }
  }

  // CheckOldOrNew: each file is whole in its old or its new form.
  static void CheckOldOrNew(const Writer& w) {
    for (const Writer::File& f : w.files) {
      SCOPED_TRACE(f.path.string());
      const std::optional<std::string> now = Content(f.path);
      const bool is_old = now == f.old_content;
      const bool is_new = now && *now == f.new_content;
      EXPECT_TRUE(is_old || is_new) << "a fragment of " << (now ? now->size() : 0) << " bytes";
    }
  }

  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
  fs::path out_;
  std::string big_new_;
  std::string big_old_;
  std::vector<BYTE> cert_ = CertDer();

  // CertDer: the test PKI's signing certificate as DER, converted by the openssl tool.
  static std::vector<BYTE> CertDer() {
    const std::string der =
        testing_support::RunProcess({"openssl", "x509", "-in",
                                     (crypt_testing::TestPki() / "sign.cert.pem").string(),
                                     "-outform", "DER"})
            .out;
    return std::vector<BYTE>(der.begin(), der.end());
  }
};

TEST_F(WriterCrashTest, KilledAtRandomMomentsLeavesOldOrNewFile) {
  ASSERT_FALSE(cert_.empty());
  std::mt19937 rng(20260419);
  const int rounds = testing_support::Rounds(4, 10);
  int killed_while_writing = 0;
  for (Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const auto took = Calibrate(w);
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      Reset(w);
      // A moment anywhere from the start to a little past the usual end.
      const auto delay = std::chrono::nanoseconds(
          std::uniform_int_distribution<long long>(0, took.count() * 5 / 4 + 1)(rng));
      // A copy of this process rather than a program: the writer starts at once, with the state
      // the test set up, so the kill falls inside the calibrated run and not in a start-up.
      testing_support::ForkedChild child([&w] { return w.run() == 0 ? 0 : 1; });
      ASSERT_TRUE(child.started());
      const timespec pause{static_cast<time_t>(delay.count() / 1000000000),
                           static_cast<long>(delay.count() % 1000000000)};
      ::nanosleep(&pause, nullptr);
      child.Kill(SIGKILL);
      const int status = child.Wait();
      ASSERT_TRUE(WIFSIGNALED(status) || testing_support::ExitedWith(status, 0));
      if (!TempFiles(state_.root()).empty()) ++killed_while_writing;
      CheckOldOrNew(w);
      // A child killed only after it finished left its files new; they go back to old so that
      // the next write starts where every round starts (an append would otherwise add twice).
      // What a killed child left beside them stays for the next write to clear.
      for (const Writer::File& f : w.files) {
        if (f.old_content && Content(f.path) == f.new_content) {
          ASSERT_TRUE(testing_support::WriteFileBytes(f.path, *f.old_content));
        }
      }
      // The next write clears what the killed one left.
      ASSERT_EQ(w.run(), 0);
      for (const Writer::File& f : w.files) {
        // Compared without printing: the contents are hundreds of kilobytes.
        EXPECT_TRUE(Content(f.path) == f.new_content) << f.path << " is not the new content";
      }
      EXPECT_EQ(TempFiles(state_.root()), std::vector<std::string>());
    }
  }
  // Otherwise the kills all fell outside the writing and proved nothing.
  RecordProperty("killed_while_writing", killed_while_writing);
  EXPECT_GT(killed_while_writing, 0);
}

TEST_F(WriterCrashTest, FullDiskKeepsTheOldFile) {
  ASSERT_FALSE(cert_.empty());
  for (Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    Calibrate(w);
    Reset(w);
    // Room for what stands and for a little more, never for the whole new file.
    const std::uint64_t limit =
        w.files.empty() || w.files[0].new_content.size() < 4096 ? 256 : 64 << 10;
    // A copy of this process: only the writer runs under the file size limit.
    const int status = testing_support::RunForked([&] {
      testing_support::LimitFileSize(limit);
      return w.run() == w.full_disk_number ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not the operation's number for a full disk";
    for (const Writer::File& f : w.files) {
      SCOPED_TRACE(f.path.string());
      EXPECT_EQ(Content(f.path), f.old_content);
    }
    EXPECT_EQ(TempFiles(state_.root()), std::vector<std::string>());
  }
}

}  // namespace
