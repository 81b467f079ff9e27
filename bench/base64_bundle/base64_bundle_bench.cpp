// Base64 of 64 MiB in the module's text form (72-character lines, CR LF) against OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock on the same bytes (one unbroken line), and the peak memory
// of building and unpacking a file bundle of 1 GiB in 100 files (counter peak_ratio: the rise of
// the resident set over the bundle's size; the target is 1.2 at most). NODRIM_BENCH_BUNDLE_MIB
// changes the bundle's size. The input files are sparse; everything is deleted afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "crypto/create_shared/base64_codec.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/engine/crypto_context.h"
#include "platform/text/code_page.h"

namespace {

namespace fs = std::filesystem;

// 64 << 20 = 67,108,864 bytes, a multiple of both 8 and 3 plus 1. The multiple of 8 lets Data fill
// it in whole 64-bit steps.
constexpr size_t kCodecBytes = 64u << 20;

const std::vector<BYTE>& Data() {
  static const std::vector<BYTE> data = [] {
    std::vector<BYTE> d(kCodecBytes);
    // A fixed seed makes the data the same on every run, so results can be compared.
    std::mt19937_64 gen(42);
    for (size_t i = 0; i < d.size(); i += 8) {
      const std::uint64_t v = gen();
      // Each 64-bit draw is spread over eight bytes, lowest byte first.
      for (size_t k = 0; k < 8; ++k) d[i + k] = static_cast<BYTE>(v >> (8 * k));
    }
    return d;
  }();
  return data;
}

const std::string& OurText() {
  static const std::string text = [] {
    DWORD needed = 0;
    // The first call, with no output buffer, only reports the size needed in `needed`.
    Base64Encode(Data().data(), kCodecBytes, nullptr, &needed);
    std::string t(needed, '\0');
    Base64Encode(Data().data(), kCodecBytes, t.data(), &needed);
    // The kept text is one character shorter than the size the first call counted; EncodeOurs
    // gives that character back with its size() + 1 buffer.
    t.pop_back();
    return t;
  }();
  return text;
}

const std::string& ReferenceText() {
  static const std::string text = [] {
    // Four characters per started group of three, plus the terminator that EVP_EncodeBlock writes:
    // (67,108,864 + 2) / 3 = 22,369,622 groups, which is 89,478,488 characters and 1 more.
    std::string t(4 * ((kCodecBytes + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(t.data()), Data().data(),
                                  static_cast<int>(kCodecBytes));
    t.resize(static_cast<size_t>(n));
    return t;
  }();
  return text;
}

void EncodeOurs(benchmark::State& state) {
  std::string out(OurText().size() + 1, '\0');
  for (auto _ : state) {
    // length carries the buffer's room in and is set anew on every pass.
    DWORD length = static_cast<DWORD>(out.size());
    benchmark::DoNotOptimize(Base64Encode(Data().data(), kCodecBytes, out.data(), &length));
    benchmark::ClobberMemory();
  }
  // All four codec cases count the 64 MiB of raw bytes, so their throughputs compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBytes);
}

void EncodeReference(benchmark::State& state) {
  std::string out(ReferenceText().size() + 1, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                             Data().data(), static_cast<int>(kCodecBytes)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBytes);
}

void DecodeOurs(benchmark::State& state) {
  const std::string& text = OurText();
  std::vector<BYTE> out(kCodecBytes);
  for (auto _ : state) {
    DWORD length = static_cast<DWORD>(out.size());
    benchmark::DoNotOptimize(
        Base64Decode(text.data(), static_cast<std::int64_t>(text.size()), out.data(), &length));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBytes);
}

void DecodeReference(benchmark::State& state) {
  const std::string& text = ReferenceText();
  // EVP_DecodeBlock writes 3 octets for every 4 characters, padding included. The last group of
  // the 64 MiB text holds one real octet, so 22,369,622 × 3 = kCodecBytes + 2 octets are written,
  // which fits in kCodecBytes + 3.
  std::vector<BYTE> out(kCodecBytes + 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBytes);
}

// ResidentKiB: the resident set (VmRSS) or its peak (VmHWM) from /proc, in KiB.
long StatusKiB(const char* field) {
  // For "VmRSS:   123456 kB", the prefix test matches and strtol skips the blanks and stops at "
  // kB", giving 123456. A missing field gives -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// ResetPeak: restarts the peak resident set from the current one (Linux 4.0 and later).
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  // The write fails on kernels without this control; clear.good() then returns false and
  // BundleMemory falls back to getrusage.
  clear << "5";
  clear.flush();
  return clear.good();
}

void BundleMemory(benchmark::State& state) {
  const char* mib_env = std::getenv("NODRIM_BENCH_BUNDLE_MIB");
  // A value that does not parse as a number gives 0 MiB.
  const std::uint64_t bundle_mib = mib_env != nullptr ? std::strtoull(mib_env, nullptr, 10) : 1024;
  constexpr int kFiles = 100;
  // The bundle is split evenly and the remainder dropped: 1024 MiB gives 1,073,741,824 / 100 =
  // 10,737,418 bytes per file.
  const std::uint64_t file_size = (bundle_mib << 20) / kFiles;

  char pattern[] = "/tmp/nodrim-bundle-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the folder's path.
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root = pattern;
  fs::create_directories(root / "in");
  std::string list;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path file = root / "in" / std::string("f").append(std::to_string(i)).append(".bin");
    std::ofstream(file).put(static_cast<char>(i));  // one real byte, the rest a hole
    fs::resize_file(file, file_size);
    // The file paths are joined with '|', the form in which the list is handed to BuildFileBundle.
    if (!list.empty()) list += "|";
    list += file.string();
  }

  CCryptoContext engine;
  engine.CfgFileHeader = 1;
  double ratio = 0, peak_mib = 0;
  for (auto _ : state) {
    const fs::path out = root / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    // The resident set is taken before the peak is reset, so the rise is measured from the state
    // at the start of the pass.
    const long before = StatusKiB("VmRSS:");
    const bool reset = ResetPeak();
    // A fresh copy of the list is made on each pass, because BuildFileBundle takes it by pointer.
    std::string paths = list;
    DWORD header = 0, total = 0;
    // The first call has no buffer and reports the bundle's size in total; the second call fills a
    // buffer of that size.
    if (vardec::BuildFileBundle(engine, &paths, &header, nullptr, &total, true, nullptr) != 0) {
      state.SkipWithError("size call failed");
      break;
    }
    CDataBlob::Buffer bundle = AllocateBytes(total);
    if (!bundle || vardec::BuildFileBundle(engine, &paths, &header, bundle.get(), &total, true,
                                           nullptr) != 0) {
      state.SkipWithError("bundle failed");
      break;
    }
    // Any earlier message is freed before the engine takes ownership of the bundle, which
    // SaveMessageOrUnpackBundle then unpacks from lastMessage.
    engine.FreeLastMessage();
    engine.lastMessage.reset(bundle.release());
    engine.lastMessageLength = total;
    const LONG unpacked =
        vardec::SaveMessageOrUnpackBundle(engine, platform::text::Utf8ToUtf16(out.string()));
    engine.FreeLastMessage();
    // The peak is read after the bundle is freed; freeing lowers the resident set but not its
    // recorded peak.
    long peak = StatusKiB("VmHWM:");
    if (!reset) {
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      // On Linux, ru_maxrss is also in KiB, so the arithmetic below holds for either source.
      peak = usage.ru_maxrss;
    }
    if (unpacked != 0) {
      state.SkipWithError("unpacking failed");
      break;
    }
    // The rise in KiB is turned into bytes and divided by the bundle's size: a rise of 1,258,291
    // KiB over a 1 GiB bundle gives about 1.2.
    ratio = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(total);
    peak_mib = static_cast<double>(peak - before) / 1024.0;
    fs::remove_all(out);
  }
  // The sparse inputs and the output are deleted even when a pass stopped early with an error.
  fs::remove_all(root);
  state.counters["peak_ratio"] = ratio;
  state.counters["peak_rise_MiB"] = peak_mib;
  state.counters["bundle_MiB"] = static_cast<double>(bundle_mib);
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::ScratchFolder("bundle-home");  // the per-user state, removed at exit
  // The bundle first, while the codec cases have not yet grown the heap.
  benchmark::RegisterBenchmark("bundle_1GiB_100_files", BundleMemory)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  // Cases run in the order they are registered, so the codec cases come after the bundle.
  benchmark::RegisterBenchmark("encode_64MiB/ours", EncodeOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("encode_64MiB/reference", EncodeReference)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decode_64MiB/ours", DecodeOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decode_64MiB/reference", DecodeReference)
      ->Unit(benchmark::kMillisecond);
  // Flags are parsed after registration, so a filter on the command line can choose among these
  // cases.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
