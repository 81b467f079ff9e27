// An attached SHA-256 signature of a 64 MiB file written as DER (SignFileToFile through the
// create core, an RSA-2048 key in "MY") against `openssl cms -sign -nodetach -binary` of the
// same file with the same key and certificate. The targets are a time ratio of 0.5 and a peak
// of twice the input at most; the counter peak_ratio is the rise of the resident set during our
// first run as a multiple of the file's size (the file stays the last message, so at least 1).
// NODRIM_BENCH_ATTACHED_MIB changes the size. Everything lives in a scratch folder (also the
// per-user state), deleted afterwards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/text/code_page.h"

namespace {

namespace fs = std::filesystem;

const bench_support::SigningScratch& TheSetup() {
  static const bench_support::SigningScratch setup = [] {
    InstallCryptHashForAsn();
    return bench_support::MakeSigningScratch("attached", "NODRIM_BENCH_ATTACHED_MIB", 64, 17);
  }();
  return setup;
}

// SignOnce: one SignFileToFile of the file to out.p7m; 0 or the message number.
LONG SignOnce(CCryptoContext& engine, const bench_support::SigningScratch& s) {
  platform::Bstr in(platform::text::Utf8ToUtf16(s.file.string()));
  BSTR out = SysAllocString(platform::text::Utf8ToUtf16((s.dir / "out.p7m").string()).c_str());
  const LONG e = vardec::create::RunCreateOperation(engine, in.get(), &out, 1,
                                                    vdSign | vdFile | vdToFileAction, 0, nullptr);
  SysFreeString(out);
  return e;
}

void SignAttachedOurs(benchmark::State& state) {
  const bench_support::SigningScratch& s = TheSetup();
  CCryptoContext engine;
  engine.CfgWarningDlg = 0;
  engine.CfgToFile = vdFileDer | vdOverwrite;
  engine.CfgFileHeader = 0;
  engine.CfgSignatureHashAlgorithmNumber = 6;
  engine.CfgSigningCertificateHashAlgorithmNumber = 6;
  const long before = bench_support::PeakRssKib();
  if (LONG e = SignOnce(engine, s))
    state.SkipWithError(("signing failed: " + std::to_string(e)).c_str());
  // The framework calls this function more than once; the process's first run is the measure.
  static const double rise =
      static_cast<double>(bench_support::PeakRssKib() - before) * 1024.0;
  for (auto _ : state) {
    if (LONG e = SignOnce(engine, s))
      state.SkipWithError(("signing failed: " + std::to_string(e)).c_str());
  }
  state.counters["peak_ratio"] = rise / static_cast<double>(s.size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

void SignAttachedReference(benchmark::State& state) {
  const bench_support::SigningScratch& s = TheSetup();
  for (auto _ : state) {
    if (bench_support::Spawn({"openssl", "cms", "-sign", "-nodetach", "-binary", "-md", "sha256",
                              "-outform", "DER", "-in", s.file.string(), "-signer",
                              s.cert_pem.string(), "-inkey", s.key_pem.string(), "-out",
                              (s.dir / "ref.p7m").string()}) != 0)
      state.SkipWithError("openssl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

BENCHMARK(SignAttachedOurs)
    ->Name("sign_attached/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SignAttachedReference)
    ->Name("sign_attached/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
