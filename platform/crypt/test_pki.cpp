// Test PKI, file and process helpers for the certificate layer's tests.
#include "platform/crypt/test_pki.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/support/scoped_user_state.h"

namespace crypt_testing {
namespace {

struct PkiFolder {
  std::filesystem::path path;
  PkiFolder() {
    path = testing_support::MakeTempDir("nodrim-pki-") / "pki";
    int status = 0;
    Run({"bash", (testing_support::SourceDir() / "tests/fixtures/make-test-pki").string(),
         path.string()},
        "", &status);
    if (status != 0) std::abort();
  }
  ~PkiFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path.parent_path(), ec);
  }
};

}  // namespace

const std::filesystem::path& TestPki() {
  // The run's PKI when CTest made one (nothing in it is ever written); else one of this process.
  static const std::filesystem::path shared = [] {
    const char* folder = std::getenv("NODRIM_TEST_PKI");
    if (folder == nullptr || *folder == '\0') return std::filesystem::path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / "README.txt", ec)) {
      std::abort();  // the fixture test failed or was not run: no test may go on without it
    }
    return std::filesystem::path(folder);
  }();
  if (!shared.empty()) return shared;
  static PkiFolder folder;
  return folder.path;
}

std::vector<BYTE> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::string Run(const std::vector<std::string>& argv, const std::string& input, int* status) {
  if (status != nullptr) *status = -1;
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // Inputs of these tests are small: write all, then read all.
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(in_pipe[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(out_pipe[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

}  // namespace crypt_testing
