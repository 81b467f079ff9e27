// The module's Base64 text of a 64 MiB file written to a file (EncodeFileToFile through the
// create core) against `base64 -w 72` of the same file into a file beside it: the same job, except
// that ours also makes its file durable (fsync) before it replaces the old one. The target is a
// time ratio of 1.0 at most; the counter peak_ratio is the rise of the resident set during our
// first run over the file's size, 2.0 at most. NODRIM_BENCH_BASE64_MIB changes the file's size.
// Everything lives in a scratch folder, deleted afterwards.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/text/code_page.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir;
  fs::path file;
  std::uint64_t size = 0;
};

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("base64-file");
    s.size = bench_support::BytesFromEnv("NODRIM_BENCH_BASE64_MIB", 64);
    s.file = s.dir / "data.bin";
    bench_support::WriteRandomFile(s.file, s.size, 5);
    return s;
  }();
  return setup;
}

// EncodeOnce: one EncodeFileToFile of the file to out.b64 (replaced).
LONG EncodeOnce(CCryptoContext& engine, const Setup& s) {
  const std::u16string in_path = platform::text::Utf8ToUtf16(s.file.string());
  const std::u16string out_path = platform::text::Utf8ToUtf16((s.dir / "out.b64").string());
  BSTR in = SysAllocStringLen(in_path.data(), static_cast<UINT>(in_path.size()));
  BSTR out = SysAllocStringLen(out_path.data(), static_cast<UINT>(out_path.size()));
  const LONG e = vardec::create::RunCreateOperation(engine, in, &out, 1,
                                                    vdEncode | vdFile | vdToFileAction, 0, nullptr);
  SysFreeString(out);
  SysFreeString(in);
  return e;
}

void Base64FileOurs(benchmark::State& state) {
  const Setup& s = TheSetup();
  CCryptoContext engine;
  engine.CfgWarningDlg = 0;
  engine.CfgToFile = vdOverwrite;
  const long before = bench_support::PeakRssKib();
  if (LONG e = EncodeOnce(engine, s))
    state.SkipWithError(("encoding failed: " + std::to_string(e)).c_str());
  // The framework calls this function more than once; the process's first run is the measure.
  static const double rise =
      static_cast<double>(bench_support::PeakRssKib() - before) * 1024.0;
  for (auto _ : state) {
    if (LONG e = EncodeOnce(engine, s))
      state.SkipWithError(("encoding failed: " + std::to_string(e)).c_str());
  }
  state.counters["peak_ratio"] = rise / static_cast<double>(s.size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

void Base64FileReference(benchmark::State& state) {
  const Setup& s = TheSetup();
  for (auto _ : state) {
    if (bench_support::Spawn({"base64", "-w", "72", s.file.string()}, s.dir / "reference.b64") != 0)
      state.SkipWithError("base64 failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

BENCHMARK(Base64FileOurs)->Name("base64_file/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Base64FileReference)
    ->Name("base64_file/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
