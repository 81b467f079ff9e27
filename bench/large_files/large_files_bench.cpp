// Detached SHA-256 signing and verification of a 2 GiB file, each a whole process from start to
// exit: a client that loads the built module and calls its exported functions
// (SignFileToFileDetachedW to a DER file with an RSA-2048 key in "MY";
// VerifyFileFromFileDetachedW of a DER signature) against `openssl dgst -sha256 -sign` and
// `openssl cms -verify -binary` of the same file. The targets are a time ratio of 0.7 at most
// and a peak within 64 MiB of what the engine keeps: the file's contents stay the last message
// after both operations. Counter peak_mib is the process's peak resident set, extra_mib (ours)
// that peak less the file's size. One run per side: at this size one run measures, and CI runs
// it. After the table the machine's hash limit: one EVP_Digest of SHA-256 over a buffer of the
// file's size already in memory, and our times over it (signing's target: 1.2 at most), so that
// a figure from a machine without SHA instructions, or with a tool close to the limit itself,
// reads for what it is. NODRIM_BENCH_LARGE_MIB changes the size. Everything lives in a scratch
// folder (also the per-user state, which the child processes inherit), deleted afterwards.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "platform/crypt/cert_store.h"

namespace {

namespace fs = std::filesystem;
using bench_support::Spawn;

struct Setup {
  fs::path dir;
  fs::path file;
  std::uint64_t size = 0;
  fs::path sign_key;       // the signing identity in "MY", also as PEM
  fs::path verify_cert;    // the signer of `signature`, a trust anchor in "ROOT"
  fs::path signature;      // DER, detached, over `file`
};

// AvailableMemory: what the kernel estimates it can give without swapping (free memory and the
// caches it can drop), else the free memory alone.
std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib << 10;
  }
  return static_cast<std::uint64_t>(::sysconf(_SC_AVPHYS_PAGES)) *
         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Room: what the file may take here: the free disk under `dir` and the memory a run can have,
// each less a margin.
std::uint64_t Room(const fs::path& dir) {
  constexpr std::uint64_t kMargin = 512u << 20;
  struct statvfs disk {};
  const std::uint64_t on_disk =
      ::statvfs(dir.c_str(), &disk) == 0 ? std::uint64_t{disk.f_bavail} * disk.f_frsize : 0;
  const std::uint64_t room = std::min(on_disk, AvailableMemory());
  return room > kMargin ? room - kMargin : 0;
}

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("large");
    s.file = s.dir / "data.bin";
    s.size = bench_support::BytesFromEnv("NODRIM_BENCH_LARGE_MIB", 2048);
    // A machine without room for the file on disk and its copy in memory measures a smaller one
    // rather than failing the whole run.
    if (const std::uint64_t room = Room(s.dir); room < s.size) {
      s.size = std::max<std::uint64_t>(room & ~((std::uint64_t{1} << 20) - 1), 64u << 20);
      std::fprintf(stderr, "large_files: room for %llu MiB only, measuring that\n",
                   static_cast<unsigned long long>(s.size >> 20));
    }
    bench_support::WritePatternFile(s.file, s.size, 23);
    s.sign_key = s.dir / "sign_key.pem";
    bench_support::AddSigningCertToMy(s.sign_key);
    const fs::path key = s.dir / "verify_key.pem";
    s.verify_cert = s.dir / "verify_cert.pem";
    s.signature = s.dir / "sig.der";
    Spawn({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
           "/CN=Bench Signer", "-addext", "keyUsage=critical,digitalSignature,keyCertSign",
           "-keyout", key.string(), "-out", s.verify_cert.string()});
    Spawn({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", s.file.string(),
           "-signer", s.verify_cert.string(), "-inkey", key.string(), "-outform", "DER", "-out",
           s.signature.string()});
    const fs::path der = s.dir / "verify_cert.der";
    Spawn({"openssl", "x509", "-in", s.verify_cert.string(), "-outform", "DER", "-out",
           der.string()});
    platform::crypt::CertStore::OpenSystem("ROOT")->AddCertificate(
        bench_support::ReadAll(der), platform::crypt::AddDisposition::kAlways);
    return s;
  }();
  return setup;
}

// Seconds of the last run of each case that the summary after the runs relates.
struct Measured {
  double hash_limit = 0;
  double sign = 0;
  double verify = 0;
};

Measured& Seconds() {
  static Measured seconds;
  return seconds;
}

// HashLimit: what the machine takes for the digest alone: one EVP_Digest of SHA-256 over a
// buffer of the file's size, its pages present and written before the clock starts.
void HashLimit(benchmark::State& state) {
  const Setup& s = TheSetup();
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t rounded = (s.size + kHugePage - 1) / kHugePage * kHugePage;
  const std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(kHugePage, rounded),
                                                           &std::free);
  if (!buffer) {
    state.SkipWithError("no memory for the buffer");
    return;
  }
  ::madvise(buffer.get(), rounded, MADV_HUGEPAGE);
  ::madvise(buffer.get(), rounded, MADV_POPULATE_WRITE);  // else memset faults them in
  std::memset(buffer.get(), 0x5a, rounded);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_length = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (EVP_Digest(buffer.get(), s.size, md, &md_length, EVP_sha256(), nullptr) != 1)
      state.SkipWithError("EVP_Digest failed");
    Seconds().hash_limit =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

// RunOnce: one run of `argv` as the measured iteration, with its peak memory as counters; with
// `keeps_file` also the peak beyond the file's contents. Its time is kept in *seconds when
// given.
void RunOnce(benchmark::State& state, const std::vector<std::string>& argv, const char* what,
             bool keeps_file, double* seconds = nullptr) {
  const Setup& s = TheSetup();
  long peak_kib = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (const int status = Spawn(argv, {}, &peak_kib))
      state.SkipWithError((std::string(what) + " failed, wait status " +
                           std::to_string(status)).c_str());
    if (seconds != nullptr)
      *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double peak_mib = static_cast<double>(peak_kib) / 1024.0;
  state.counters["peak_mib"] = peak_mib;
  if (keeps_file) state.counters["extra_mib"] = peak_mib - static_cast<double>(s.size >> 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

void SignOurs(benchmark::State& state) {
  const Setup& s = TheSetup();
  RunOnce(state, {NODRIM_SIGN_ONCE_CLIENT, NODRIM_CRYPTO_MODULE, s.file.string(),
                  (s.dir / "ours.p7s").string()}, "the signing client", true, &Seconds().sign);
}

void SignReference(benchmark::State& state) {
  const Setup& s = TheSetup();
  RunOnce(state, {"openssl", "dgst", "-sha256", "-sign", s.sign_key.string(), "-out",
                  (s.dir / "ref.sig").string(), s.file.string()}, "openssl dgst", false);
}

void VerifyOurs(benchmark::State& state) {
  const Setup& s = TheSetup();
  RunOnce(state, {NODRIM_VERIFY_ONCE_CLIENT, NODRIM_CRYPTO_MODULE, s.signature.string(),
                  s.file.string()}, "the verification client", true, &Seconds().verify);
}

void VerifyReference(benchmark::State& state) {
  const Setup& s = TheSetup();
  RunOnce(state, {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                  s.signature.string(), "-content", s.file.string(), "-CAfile",
                  s.verify_cert.string(), "-purpose", "any", "-out", "/dev/null"},
          "openssl cms -verify", false);
}

// PrintHashLimit: the hash limit and each of our runs over it, after the table.
void PrintHashLimit() {
  const Measured& m = Seconds();
  if (m.hash_limit <= 0) return;
  const double mib = static_cast<double>(TheSetup().size >> 20);
  std::printf("hash limit: SHA-256 of %.0f MiB in memory in %.0f ms (%.0f MiB/s)\n", mib,
              m.hash_limit * 1e3, mib / m.hash_limit);
  if (m.sign > 0) std::printf("over the hash limit large_sign_detached/ours: %.3g\n",
                              m.sign / m.hash_limit);
  if (m.verify > 0) std::printf("over the hash limit large_verify_detached/ours: %.3g\n",
                                m.verify / m.hash_limit);
}

// One iteration each: a run takes seconds, and CI's budget is shared by every benchmark.
BENCHMARK(SignOurs)->Name("large_sign_detached/ours")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SignReference)->Name("large_sign_detached/reference")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(VerifyOurs)->Name("large_verify_detached/ours")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(VerifyReference)->Name("large_verify_detached/reference")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Last: its buffer would otherwise count in the peaks of the runs (a child's peak starts from
// what its parent held when it was spawned).
BENCHMARK(HashLimit)->Name("large_hash_limit")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::fflush(stdout);
  PrintHashLimit();
  benchmark::Shutdown();
  return 0;
}
