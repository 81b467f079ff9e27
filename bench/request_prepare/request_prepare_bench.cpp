// The request preparation of the portal (document, detached signature by the real crypto
// module through COM, packing into an in-memory ZIP archive, post body) for a text filing of
// 50 MiB ("ours") against the same for 5 MiB ("reference"): scripts/bench prints their time
// ratio, whose target is 11 at most (linear work). The counter peak_per_filing is the rise of
// the resident set during the 50 MiB run over the filing's size; its target is 4 at most.
// NODRIM_BENCH_REQUEST_MIB changes the large size (the small one is a tenth of it).
// Everything lives in a scratch folder, which is also the per-user state.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// PrepareOnce: one hidden exchange of the filing at `path` up to the worker (which is not made
// here); the size of the post body, or 0 when the request was not made.
std::size_t PrepareOnce(const fs::path& path) {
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
  return form.PostBody().size();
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
  if (PrepareOnce(path) == 0) state.SkipWithError("no request was made");
  const double rise = static_cast<double>(bench_support::PeakRssKib() - before) * 1024.0;
  std::size_t body = 0;
  for (auto _ : state) body = PrepareOnce(path);
  state.counters["peak_per_filing"] = rise / static_cast<double>(size);
  state.counters["body_per_filing"] = static_cast<double>(body) / static_cast<double>(size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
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

BENCHMARK_MAIN();
