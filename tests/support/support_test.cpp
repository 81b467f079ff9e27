// The shared test support: the child-process runner, forked copies of the test, a FIFO's reader,
// the file reader, the scratch folder and the test time-stamping authority.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_tsa.h"

namespace testing_support {
namespace {

ProcessOptions Input(const std::string& text) {
  ProcessOptions options;
  options.input = text;
  return options;
}

ProcessOptions Environment(const std::string& name, const std::string& value) {
  ProcessOptions options;
  options.environment = {{name, value}};
  return options;
}

TEST(RunProcessTest, CapturesWhatTheChildDid) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    ProcessOptions options;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string binary("a\0b\xff\n", 5);
  const std::string large(1 << 20, 'x');  // more than a pipe holds: input and output interleave
  std::vector<Case> cases = {
      {"arguments are passed as they are", {"printf", "%s|%s", "it's $HOME", " two"}, {}, 0,
       "it's $HOME| two", ""},
      {"standard error apart, exit status kept",
       {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, {}, 3, "out", "err"},
      {"input bytes reach the child", {"cat"}, Input(binary), 0, binary, ""},
      {"a large input does not block", {"cat"}, Input(large), 0, large, ""},
      {"without input the child reads nothing", {"cat"}, {}, 0, "", ""},
      {"environment additions", {"printenv", "NODRIM_SUPPORT_PROBE"},
       Environment("NODRIM_SUPPORT_PROBE", "set"), 0, "set\n", ""},
      {"an addition replaces the inherited value", {"printenv", "PATH"},
       Environment("PATH", "/bin"), 0, "/bin\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunProcess(c.argv, c.options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(RunProcessTest, MissingProgramIs127) {
  const ProcessResult r = RunProcess({"/nonexistent/nodrim-no-such-tool"});
  EXPECT_EQ(r.exit_code, 127);
  EXPECT_FALSE(r.ok());
}

TEST(RunProcessTest, TimeLimitKillsTheChildAndWhatItStarted) {
  // The shell's own child holds the output pipe too: the whole group must go.
  ProcessOptions options;
  options.time_limit = std::chrono::milliseconds(200);
  const ProcessResult r = RunShell("sleep 30 & sleep 30", {}, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(RunShellTest, PositionalArgumentsAreNotShellText) {
  const ProcessResult r = RunShell("printf '%s/%s' \"$1\" \"$2\"", {"a'b; exit 9", "$(true)"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "a'b; exit 9/$(true)");
}

TEST(RunShellTest, SignalOfTheChildIsReported) {
  const ProcessResult r = RunShell("kill -TERM $$");
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.signal, SIGTERM);
}

TEST(TrimmedNewlinesTest, OnlyTrailingLineEnds) {
  EXPECT_EQ(TrimmedNewlines("a\nb\r\n\n"), "a\nb");
  EXPECT_EQ(TrimmedNewlines("\n"), "");
}

TEST(BackgroundProcessTest, StopsWithTheObject) {
  pid_t pid = -1;
  {
    BackgroundProcess server({"sleep", "30"}, ChildOutput::kDiscarded);
    ASSERT_TRUE(server.Running());
    pid = server.pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(BackgroundProcessTest, StopReportsTheSignal) {
  BackgroundProcess tool({"sleep", "30"});
  const int status = tool.Stop(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_FALSE(tool.Running());
  EXPECT_EQ(tool.Stop(SIGKILL), -1);
}

TEST(ReadFileTest, BytesAndTextAsWritten) {
  ScratchFolder folder;
  const std::string contents("\0\x01\xfe\r\n", 5);
  const std::filesystem::path file = folder.path() / "sub" / "data.bin";
  ASSERT_TRUE(WriteFileBytes(file, contents));
  EXPECT_EQ(ReadFileText(file), contents);
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>(contents.begin(), contents.end()));
  // An independent reader agrees.
  EXPECT_EQ(RunProcess({"od", "-An", "-tx1", file.string()}).out, " 00 01 fe 0d 0a\n");
  EXPECT_TRUE(ReadFileText(folder.path() / "missing").empty());
  EXPECT_TRUE(ReadFileBytes(folder.path() / "missing").empty());
  // Bytes are written as they are, and replace what stood there.
  const std::vector<uint8_t> bytes = {0xff, 0x00, 0x30};
  ASSERT_TRUE(WriteFileBytes(file, bytes));
  EXPECT_EQ(RunProcess({"od", "-An", "-tx1", file.string()}).out, " ff 00 30\n");
}

TEST(ScratchFolderTest, FreshAndRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    ScratchFolder a("nodrim-support-");
    ScratchFolder b("nodrim-support-");
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(std::filesystem::is_directory(a.path()));
    EXPECT_TRUE(std::filesystem::is_empty(a.path()));
    EXPECT_EQ(a / "x", (a.path() / "x").string());
    ASSERT_TRUE(WriteFileBytes(a.path() / "deep" / "file", "text"));
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// The body's result is the exit status; a child killed mid-way reports the signal; one still
// running when its object dies is killed and reaped.
TEST(ForkedChildTest, ResultKillAndCleanUp) {
  EXPECT_TRUE(ExitedWith(RunForked([] { return 3; }), 3));
  ForkedChild sleeper([] {
    ::pause();
    return 0;
  });
  ASSERT_TRUE(sleeper.started());
  sleeper.Kill(SIGKILL);
  const int status = sleeper.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(sleeper.Wait(), status);  // kept for later calls

  pid_t left = -1;
  {
    ForkedChild running([] {
      ::pause();
      return 0;
    });
    left = running.pid();
  }
  ASSERT_GT(left, 0);
  EXPECT_EQ(::kill(left, 0), -1);  // gone, and reaped: no zombie keeps its pid
  EXPECT_EQ(errno, ESRCH);
}

// Under the limit a write past it fails with EFBIG instead of ending the child.
TEST(ForkedChildTest, FileSizeLimitFailsTheWrite) {
  ScratchFolder folder("nodrim-support-");
  const std::string path = folder / "big";
  const int status = RunForked([&] {
    LimitFileSize(4096);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 2;
    const std::string block(4096, 'x');
    const bool first = ::write(fd, block.data(), block.size()) == 4096;
    const bool refused = ::write(fd, "y", 1) == -1 && errno == EFBIG;
    ::close(fd);
    return first && refused ? 0 : 1;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  EXPECT_EQ(ReadFileBytes(path).size(), 4096u);
}

// The folder answers openssl's query with a token of the default policy that openssl verifies.
TEST(FifoReaderTest, TakesAWritersBytesAndNeverWaitsForOne) {
  const testing_support::ScratchFolder folder;
  const std::filesystem::path fifo = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // More than a pipe holds: the reader reads while the writer writes; the open never waits.
    testing_support::FifoReader reader(fifo);
    ASSERT_TRUE(reader.started());
    const std::string bytes(std::size_t{1} << 20, 'x');
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    EXPECT_EQ(reader.Finish(), bytes);
  }
  {
    testing_support::FifoReader reader(fifo);
    EXPECT_EQ(reader.Finish(), "");  // no writer came: released
  }
  {
    testing_support::FifoReader reader(fifo);
    std::filesystem::remove(fifo);
    ASSERT_TRUE(testing_support::WriteFileBytes(fifo, "a file now"));
    EXPECT_EQ(reader.Finish(), std::nullopt);  // its FIFO is gone: killed
  }
}

TEST(MakeTestTsaTest, FolderServesOpensslTs) {
  ScratchFolder folder("nodrim-support-");
  const std::filesystem::path tsa = folder.path() / "tsa";
  ASSERT_TRUE(MakeTestTsa(tsa).ok());
  ASSERT_TRUE(WriteFileBytes(folder.path() / "data", "stamp me"));
  ASSERT_TRUE(RunProcess({"openssl", "ts", "-query", "-data", folder / "data", "-sha256", "-cert",
                          "-out", folder / "q.tsq"}).ok());
  ASSERT_TRUE(RunProcess({"openssl", "ts", "-reply", "-config", (tsa / "tsa.cnf").string(),
                          "-queryfile", folder / "q.tsq", "-out", folder / "r.tsr"}).ok());
  ProcessOptions numeric;  // without a configuration openssl prints the policy as its OID
  numeric.environment = {{"OPENSSL_CONF", "/dev/null"}};
  const ProcessResult text =
      RunProcess({"openssl", "ts", "-reply", "-in", folder / "r.tsr", "-text"}, numeric);
  EXPECT_NE(text.out.find("Status: Granted."), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(std::string("Policy OID: ") + kTestTsaPolicy), std::string::npos)
      << text.out;
  EXPECT_TRUE(RunProcess({"openssl", "ts", "-verify", "-queryfile", folder / "q.tsq", "-in",
                          folder / "r.tsr", "-CAfile", (tsa / "tsa.cert.pem").string()}).ok());
}

}  // namespace
}  // namespace testing_support
