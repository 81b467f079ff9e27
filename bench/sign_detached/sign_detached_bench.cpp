// A detached SHA-256 signature of a 256 MiB file (SignFileDetached through the create core, an
// RSA-2048 key in the personal store) against `openssl dgst -sha256 -sign` of the same file,
// which digests it and makes one RSA-2048 signature in one run. The counter peak_ratio is the
// rise of the resident set during our first run over (file + 64 MiB); the target is 1.3 at most,
// and the time ratio at most 1.15. The file is hashed while it is read. NODRIM_BENCH_SIGN_MIB
// changes the file's size. Everything lives in a scratch folder (also the per-user state),
// deleted afterwards.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/ccrypt_hash.h"
#include "platform/text/code_page.h"

namespace {

namespace fs = std::filesystem;

const bench_support::SigningScratch& TheSetup() {
  static const bench_support::SigningScratch setup = [] {
    InstallCryptHashForAsn();
    return bench_support::MakeSigningScratch("sign", "NODRIM_BENCH_SIGN_MIB", 256, 7);
  }();
  return setup;
}

// SignOnce: one SignFileDetached of the file; 0 or the message number.
LONG SignOnce(CCryptoContext& engine, const std::u16string& path) {
  BSTR in = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
  BSTR out = nullptr;
  const LONG e = vardec::create::RunCreateOperation(engine, in, &out, 1,
                                                    vdSign | vdDetached | vdFile, 0, nullptr);
  engine.FreeLastMessage();
  SysFreeString(out);
  SysFreeString(in);
  return e;
}

void SignDetachedOurs(benchmark::State& state) {
  const bench_support::SigningScratch& s = TheSetup();
  CCryptoContext engine;
  engine.CfgWarningDlg = 0;
  engine.CfgSignatureHashAlgorithmNumber = 6;
  engine.CfgSigningCertificateHashAlgorithmNumber = 6;
  const std::u16string path = platform::text::Utf8ToUtf16(s.file.string());
  // One run before timing: it shows the peak memory, and it pays the kernel's first touch of a
  // file-sized buffer, which a process pays once (counter first_run_ms).
  const long before = bench_support::PeakRssKib();
  const auto start = std::chrono::steady_clock::now();
  if (LONG e = SignOnce(engine, path)) state.SkipWithError(("signing failed: " + std::to_string(e)).c_str());
  const auto first = std::chrono::steady_clock::now() - start;
  // The framework calls this function more than once; the process's first run is the measure.
  static const double rise =
      static_cast<double>(bench_support::PeakRssKib() - before) * 1024.0;
  static const auto first_run = first;
  for (auto _ : state) {
    if (LONG e = SignOnce(engine, path))
      state.SkipWithError(("signing failed: " + std::to_string(e)).c_str());
  }
  state.counters["peak_ratio"] = rise / static_cast<double>(s.size + (64u << 20));
  state.counters["first_run_ms"] =
      std::chrono::duration<double, std::milli>(first_run).count();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

void SignDetachedReference(benchmark::State& state) {
  const bench_support::SigningScratch& s = TheSetup();
  const std::string sig = (s.dir / "ref.sig").string();
  for (auto _ : state) {
    if (bench_support::Spawn({"openssl", "dgst", "-sha256", "-sign", s.key_pem.string(), "-out",
                              sig, s.file.string()}) != 0)
      state.SkipWithError("openssl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

BENCHMARK(SignDetachedOurs)->Name("sign_detached/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SignDetachedReference)
    ->Name("sign_detached/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
