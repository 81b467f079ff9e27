// Scratch folders, test files and child processes of the benchmark programs.
#include "bench/support/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

// The children get this process's environment, including the NODRIM_HOME that ScratchFolder set.
extern char** environ;

namespace bench_support {
namespace {

// A function-local static is built on first use, before RemoveScratch is registered.
std::vector<std::filesystem::path>& Scratch() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}

// Errors go into `ec`, so a folder that cannot be removed raises nothing during exit.
void RemoveScratch() {
  for (const auto& folder : Scratch()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

}  // namespace

std::filesystem::path ScratchFolder(const std::string& name) {
  std::string pattern = "/tmp/nodrim-bench-" + name + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in `pattern` in place; on failure nothing is recorded and
  // NODRIM_HOME is left as it was.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path folder = pattern;
  // The list exists before the handler is registered, so it is destroyed only after it ran.
  Scratch().push_back(folder);
  static std::once_flag once;
  // One handler removes every folder, however many are made.
  std::call_once(once, [] { std::atexit(RemoveScratch); });
  ::setenv("NODRIM_HOME", (folder / "home").c_str(), 1);
  return folder;
}

std::uint64_t BytesFromEnv(const char* variable, std::uint64_t default_mib) {
  const char* text = std::getenv(variable);
  // A text that is not a number gives 0 MiB; "64" gives 64 << 20 = 67108864 bytes.
  const std::uint64_t mib = text != nullptr ? std::strtoull(text, nullptr, 10) : default_mib;
  return mib << 20;
}

bool WriteRandomFile(const std::filesystem::path& path, std::uint64_t size, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 gen(seed);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // Each step is 131072 * 8 = 1048576 bytes; for 1.5 MiB the second write is cut to the 0.5 MiB
  // left.
  for (std::uint64_t done = 0; done < size; done += block.size() * 8) {
    for (auto& v : block) v = gen();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size() * 8, size - done)));
  }
  out.close();
  // After close, good() is also false if an earlier write or the close failed.
  return out.good();
}

bool WritePatternFile(const std::filesystem::path& path, std::uint64_t size, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 gen(seed);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // Filled once, so every block written below repeats the same bytes.
  for (auto& v : block) v = gen();
  for (std::uint64_t done = 0; done < size; done += block.size() * 8) {
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size() * 8, size - done)));
  }
  out.close();
  return out.good();
}

std::vector<unsigned char> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

int Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output,
          long* peak_rss_kib) {
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers; the strings in `argv` outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  // The child's error output is always discarded.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  rusage usage{};
  // The status stays -1 when the child cannot be started or the wait fails; `usage` is then zero.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 &&
      wait4(pid, &status, 0, &usage) != pid) {
    status = -1;
  }
  if (peak_rss_kib != nullptr) *peak_rss_kib = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// The peak never decreases, so two readings taken around a run give that run's rise.
long PeakRssKib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace bench_support
