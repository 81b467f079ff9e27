// A detached SHA-256 signature of a 1 MiB file in a fresh process: a client that loads the
// built module and calls its exported functions (SignFileToFileDetachedW to a DER file, an
// RSA-2048 key in "MY") against `openssl cms -sign -binary` of the same file with the same key
// and certificate, each a whole process from start to exit. The target is a time ratio of 1.2
// at most. NODRIM_BENCH_FRESH_MIB changes the size. Everything lives in a scratch folder (also
// the per-user state, which the child processes inherit), deleted afterwards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"

namespace {

namespace fs = std::filesystem;

const bench_support::SigningScratch& TheSetup() {
  static const bench_support::SigningScratch setup = [] {
    return bench_support::MakeSigningScratch("fresh", "NODRIM_BENCH_FRESH_MIB", 1, 19);
  }();
  return setup;
}

void SignFreshOurs(benchmark::State& state) {
  const bench_support::SigningScratch& s = TheSetup();
  for (auto _ : state) {
    if (const int status = bench_support::Spawn({NODRIM_SIGN_ONCE_CLIENT, NODRIM_CRYPTO_MODULE,
                                                 s.file.string(), (s.dir / "out.p7s").string()}))
      state.SkipWithError(("the client failed, wait status " + std::to_string(status)).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

void SignFreshReference(benchmark::State& state) {
  const bench_support::SigningScratch& s = TheSetup();
  for (auto _ : state) {
    if (bench_support::Spawn({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-outform",
                              "DER", "-in", s.file.string(), "-signer", s.cert_pem.string(),
                              "-inkey", s.key_pem.string(), "-out",
                              (s.dir / "ref.p7s").string()}) != 0)
      state.SkipWithError("openssl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

BENCHMARK(SignFreshOurs)
    ->Name("sign_fresh_process/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SignFreshReference)
    ->Name("sign_fresh_process/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
