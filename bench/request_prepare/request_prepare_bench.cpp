// The request preparation of the portal (document, detached signature by the real crypto
// module through COM, packing into an in-memory ZIP archive, post body) for a text filing of
// 50 MiB ("ours") against the same for 5 MiB ("reference"): scripts/bench prints their time
// ratio, whose target is 11 at most (linear work). The counter peak_per_filing is the rise of
// the resident set during the 50 MiB run over the filing's size; its target is 4 at most.
// After the table the deflate limit of each size: zlib's raw deflate at level 9, the level the
// archive's entry is fixed at, over the same plain request text already in memory, and our
// preparation's time over it (target: 1.2 at most), so that a figure from a busy machine reads
// for what it is. NODRIM_BENCH_REQUEST_MIB changes the large size (the small one is a tenth).
// Everything lives in a scratch folder, which is also the per-user state.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "platform/text/code_page.h"
#include "platform/ui/std_event_loop.h"
#include "portal/exchange/TVLDLLForm.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir;
  fs::path large;
  fs::path small;
  std::uint64_t large_size = 0;
  std::uint64_t small_size = 0;
  bool module_ready = false;
};

// WriteFiling: a text batch of about `size` bytes as insurers receive them: records of
// numbers, names with Czech bytes and amounts, now and then a character the text escape
// rewrites ("&", "<"), so the document is a little longer than the file.
void WriteFiling(const fs::path& path, std::uint64_t size) {
  std::mt19937 random(11);
  std::ofstream out(path, std::ios::binary);
  std::uint64_t written = 0;
  char line[160];
  for (unsigned record = 0; written < size; ++record) {
    const char* note = record % 16 == 0 ? "P&K <sleva>" : "bez pozn\xE1mky";
    const int n = std::snprintf(line, sizeof line, "D|%09u|%06u|Nov\xE1k \xC8.|%05u|%u.%02u|%s\r\n",
                                static_cast<unsigned>(random() % 1000000000), record,
                                static_cast<unsigned>(random() % 100000),
                                static_cast<unsigned>(random() % 100000),
                                static_cast<unsigned>(random() % 100), note);
    out.write(line, n);
    written += static_cast<std::uint64_t>(n);
  }
}

// RegisterModule: the crypto module registered for COM and told to show no dialogs (it is the
// same module COM loads, so its settings are the process's).
bool RegisterModule() {
  void* module = ::dlopen(NODRIM_VARDEC_MODULE, RTLD_NOW);
  if (module == nullptr) return false;
  auto* reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
  auto* warning_dlg = reinterpret_cast<LONG (*)(LONG)>(::dlsym(module, "SetCfgWarningDlgW"));
  if (reg == nullptr || warning_dlg == nullptr || reg() != S_OK) return false;
  warning_dlg(0);
  return true;
}

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("request");
    s.large_size = bench_support::BytesFromEnv("NODRIM_BENCH_REQUEST_MIB", 50);
    s.small_size = s.large_size / 10;
    s.large = s.dir / "large.xml";
    s.small = s.dir / "small.xml";
    WriteFiling(s.large, s.large_size);
    WriteFiling(s.small, s.small_size);
    bench_support::AddSigningCertToMy({});
    s.module_ready = RegisterModule();
    return s;
  }();
  return setup;
}

long CurrentRssKib() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Seconds of each size that the summary after the table relates: our preparation (mean of the
// timed runs) and the deflate limit over its request.
struct Measured {
  double prepare = 0;
  double deflate_limit = 0;
  double request_mib = 0;
};

Measured& Seconds(bool large) {
  static Measured seconds[2];
  return seconds[large ? 1 : 0];
}

// PrepareOnce: one hidden exchange of the filing at `path` up to the worker (which is not made
// here); the size of the post body, or 0 when the request was not made. The plain request
// moves to *request when asked for.
std::size_t PrepareOnce(const fs::path& path, std::string* request = nullptr) {
  tarvelo::TfrmTVLDLL form;
  form.FZP = u"PILOT";
  form.FSluzba = u"VYU";
  form.FDataIn = platform::text::Utf8ToUtf16(path.string());
  form.FNonVis = true;
  form.FStartPending = true;
  form.FSWInfo = {u"Bench", u"1.0", u"Bench", u"000"};
  platform::ui::ManualLoopClock clock;
  platform::ui::StdEventLoop loop(&clock);
  form.ShowModalOn(loop, nullptr);
  if (request != nullptr) *request = std::move(form.FXMLVyzvaBytes);
  return form.PostBody().size();
}

// DeflateLimit: what the machine takes for the archive's compression alone: one raw deflate at
// level 9 (window and memory as the ZIP library sets them) of `request` into a buffer of
// deflateBound's size whose pages are present before the clock starts; seconds, 0 on failure.
double DeflateLimit(std::string& request) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return 0;
  }
  const std::size_t bound = deflateBound(&z, request.size());
  const auto out = std::make_unique<unsigned char[]>(bound);  // zeroed: its pages are present
  z.next_in = reinterpret_cast<Bytef*>(request.data());
  z.avail_in = static_cast<uInt>(request.size());
  z.next_out = out.get();
  z.avail_out = static_cast<uInt>(bound);
  const auto start = std::chrono::steady_clock::now();
  const bool finished = deflate(&z, Z_FINISH) == Z_STREAM_END;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  deflateEnd(&z);
  return finished ? seconds : 0;
}

void Prepare(benchmark::State& state, bool large) {
  const Setup& s = TheSetup();
  if (!s.module_ready) {
    state.SkipWithError("the crypto module could not be registered");
    return;
  }
  const fs::path& path = large ? s.large : s.small;
  const std::uint64_t size = large ? s.large_size : s.small_size;
  // The first run shows the peak; the small case runs first, so its peak stays below.
  const long before = CurrentRssKib();
  std::string request;
  if (PrepareOnce(path, &request) == 0) state.SkipWithError("no request was made");
  const double rise = static_cast<double>(bench_support::PeakRssKib() - before) * 1024.0;
  // Over the first run's request, which goes before the timed runs.
  Measured& m = Seconds(large);
  m.request_mib = static_cast<double>(request.size()) / (1 << 20);
  m.deflate_limit = DeflateLimit(request);
  std::string().swap(request);
  std::size_t body = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body = PrepareOnce(path);
  m.prepare = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(state.iterations());
  state.counters["peak_per_filing"] = rise / static_cast<double>(size);
  state.counters["body_per_filing"] = static_cast<double>(body) / static_cast<double>(size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// PrintDeflateLimit: each size's deflate limit and our preparation over it, after the table.
void PrintDeflateLimit() {
  for (const bool large : {false, true}) {
    const Measured& m = Seconds(large);
    if (m.deflate_limit <= 0) continue;
    const char* name = large ? "ours" : "reference";
    std::printf("deflate limit %s: zlib level 9 of the %.1f MiB request in %.0f ms\n", name,
                m.request_mib, m.deflate_limit * 1e3);
    if (m.prepare > 0) {
      std::printf("over the deflate limit request_50mib_vs_5mib/%s: %.3g\n", name,
                  m.prepare / m.deflate_limit);
    }
  }
}

BENCHMARK_CAPTURE(Prepare, small, false)
    ->Name("request_50mib_vs_5mib/reference")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Prepare, large, true)
    ->Name("request_50mib_vs_5mib/ours")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::fflush(stdout);
  PrintDeflateLimit();
  benchmark::Shutdown();
  return 0;
}
