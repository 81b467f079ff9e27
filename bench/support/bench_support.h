// What the benchmark programs share: a scratch folder that is also the per-user state, large
// test files, and running the standard tools they are measured against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_support {

// ScratchFolder: a new folder /tmp/nodrim-bench-<name>-XXXXXX, removed at exit; its "home"
// subfolder becomes the per-user state (NODRIM_HOME). Empty when none could be made.
std::filesystem::path ScratchFolder(const std::string& name);

// BytesFromEnv: the size in MiB that `variable` gives (a whole number), else `default_mib`; in
// bytes.
std::uint64_t BytesFromEnv(const char* variable, std::uint64_t default_mib);

// WriteRandomFile: `size` pseudo-random bytes from `seed` into `path`. False on a write error.
bool WriteRandomFile(const std::filesystem::path& path, std::uint64_t size, unsigned seed);

// WritePatternFile: `size` bytes into `path`, one 1 MiB block of pseudo-random bytes from
// `seed` repeated: every block is really written (no holes), at the speed of writing. False on
// a write error.
bool WritePatternFile(const std::filesystem::path& path, std::uint64_t size, unsigned seed);

// ReadAll: the bytes of a file (empty when it cannot be read).
std::vector<unsigned char> ReadAll(const std::filesystem::path& path);

// Spawn: runs `argv` (searched in PATH, no shell) with its output discarded, or written to the
// file `output` (created or truncated) when one is named, and waits for it; its wait status
// (0: exited with 0), -1 when it could not be started. With `peak_rss_kib` the child's peak
// resident set in KiB is stored there.
int Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output = {},
          long* peak_rss_kib = nullptr);

// PeakRssKib: the process's peak resident set so far, in KiB.
long PeakRssKib();

}  // namespace bench_support
