// AES-256 decryption of a 64 MiB DER message to a file (DecryptFileFromFile through the decode
// core, the receiver's certificate and key in "MY") against `openssl cms -decrypt -binary` of
// the same message with the same key. The target is a time ratio of 0.8 at most; the counter
// peak_ratio is the rise of the resident set during our first run as a multiple of the
// message's size (the content is kept as the last message, so about 1.0). NODRIM_BENCH_DECRYPT_MIB
// changes the size (1024 for the 1 GiB case). Everything lives in a scratch folder, deleted
// afterwards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/text/code_page.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir;
  fs::path message;
  fs::path key_pem;
  fs::path cert_pem;
  std::uint64_t size = 0;
  bool ok = false;
};

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("decrypt");
    s.size = bench_support::BytesFromEnv("NODRIM_BENCH_DECRYPT_MIB", 64);
    s.key_pem = s.dir / "key.pem";
    s.cert_pem = s.dir / "cert.pem";
    s.message = s.dir / "data.p7m";
    const fs::path plain = s.dir / "data.bin";
    bench_support::WriteRandomFile(plain, s.size, 13);
    bench_support::AddSigningCertToMy(s.key_pem, s.cert_pem);
    s.ok = bench_support::Spawn({"openssl", "cms", "-encrypt", "-binary", "-aes256", "-outform",
                                 "DER", "-in", plain.string(), "-out", s.message.string(),
                                 s.cert_pem.string()}) == 0;
    fs::remove(plain);
    return s;
  }();
  return setup;
}

// DecryptOnce: one DecryptFileFromFile of the message to out.bin.
LONG DecryptOnce(CCryptoContext& engine, const Setup& s) {
  platform::Bstr in(platform::text::Utf8ToUtf16(s.message.string()));
  platform::Bstr out(platform::text::Utf8ToUtf16((s.dir / "out.bin").string()));
  platform::Bstr none(u"");
  return vardec::decode::RunDecodeOperation(engine, in.get(), vdEncrypt | vdFromFile | vdFile,
                                            out.get(), none.get(), 0, nullptr, nullptr);
}

void DecryptFilesOurs(benchmark::State& state) {
  const Setup& s = TheSetup();
  if (!s.ok) {
    state.SkipWithError("openssl could not encrypt");
    return;
  }
  CCryptoContext engine;
  engine.CfgToFile = vdFileDer | vdOverwrite;
  engine.CfgFileHeader = 0;
  const long before = bench_support::PeakRssKib();
  if (LONG e = DecryptOnce(engine, s))
    state.SkipWithError(("decryption failed: " + std::to_string(e)).c_str());
  // The framework calls this function more than once; the process's first run is the measure.
  static const double rise =
      static_cast<double>(bench_support::PeakRssKib() - before) * 1024.0;
  for (auto _ : state) {
    if (LONG e = DecryptOnce(engine, s))
      state.SkipWithError(("decryption failed: " + std::to_string(e)).c_str());
  }
  state.counters["peak_ratio"] = rise / static_cast<double>(s.size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

void DecryptFilesReference(benchmark::State& state) {
  const Setup& s = TheSetup();
  for (auto _ : state) {
    if (bench_support::Spawn({"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in",
                              s.message.string(), "-recip", s.cert_pem.string(), "-inkey",
                              s.key_pem.string(), "-out", (s.dir / "ref.bin").string()}) != 0)
      state.SkipWithError("openssl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

BENCHMARK(DecryptFilesOurs)
    ->Name("decrypt_files/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DecryptFilesReference)
    ->Name("decrypt_files/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
