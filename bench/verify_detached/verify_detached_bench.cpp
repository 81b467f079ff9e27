// A detached SHA-256 signature over a 256 MiB file: the engine's decode operation on the two
// files (reading both, the digest, the signature value and the chain check) against
// `openssl cms -verify -binary` on the same files, which reads, digests and verifies in one run.
// The target is a time ratio of 0.65 at most (the data is hashed while it is read).
// NODRIM_BENCH_VERIFY_MIB changes the file's size.
// Everything lives in a scratch folder (also the per-user state), deleted afterwards.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/decode/decode_core.h"
#include "crypto/decode/verify_signed.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"

namespace {

namespace fs = std::filesystem;
using bench_support::ReadAll;
using bench_support::Spawn;

struct Setup {
  fs::path dir;
  fs::path file;
  fs::path cert;
  fs::path signature;
  std::vector<BYTE> signature_der;
};

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("verify");
    s.file = s.dir / "data.bin";
    const std::uint64_t size = bench_support::BytesFromEnv("NODRIM_BENCH_VERIFY_MIB", 256);
    bench_support::WriteRandomFile(s.file, size, 42);
    const fs::path key = s.dir / "key.pem";
    s.cert = s.dir / "cert.pem";
    s.signature = s.dir / "sig.der";
    Spawn({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
           "/CN=Bench Signer", "-addext", "keyUsage=critical,digitalSignature,keyCertSign",
           "-keyout", key.string(), "-out", s.cert.string()});
    Spawn({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", s.file.string(),
           "-signer", s.cert.string(), "-inkey", key.string(), "-outform", "DER", "-out",
           s.signature.string()});
    s.signature_der = ReadAll(s.signature);
    // The self-signed signer is its own trust anchor.
    Spawn({"openssl", "x509", "-in", s.cert.string(), "-outform", "DER", "-out",
           (s.dir / "cert.der").string()});
    platform::crypt::CertStore::OpenSystem("ROOT")->AddCertificate(
        ReadAll(s.dir / "cert.der"), platform::crypt::AddDisposition::kAlways);
    return s;
  }();
  return setup;
}

std::u16string Wide(const fs::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());  // the temporary folder's name is ASCII
}

// The engine's own path for files: the signature (DER) and the data file are read by the
// decode operation, which then verifies the signature and its chain.
void BM_VerifyDetached_Ours(benchmark::State& state) {
  const Setup& s = TheSetup();
  CCryptoContext engine;
  engine.SetCfgToFile(vdFileDer);
  platform::Bstr signature(Wide(s.signature)), data(Wide(s.file)), none(u"");
  for (auto _ : state) {
    BSTR text = nullptr;
    LONG n = vardec::decode::RunDecodeOperation(engine, signature.get(),
                                                vdSign | vdDetached | vdFromFile | vdFile,
                                                none.get(), data.get(), 0, &text, nullptr);
    SysFreeString(text);
    if (n != 0) state.SkipWithError(("verification failed: " + std::to_string(n)).c_str());
    engine.FreeLastMessage();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(s.file)));
}

// The verification alone, the data already in the engine's memory (how much reading costs).
void BM_VerifyInMemory(benchmark::State& state) {
  const Setup& s = TheSetup();
  CCryptoContext engine;
  const std::vector<BYTE> content = ReadAll(s.file);
  for (auto _ : state) {
    state.PauseTiming();
    CDataBlob::Buffer copy = AllocateBytes(content.size());
    std::memcpy(copy.get(), content.data(), content.size());
    engine.FreeLastMessage();
    engine.lastMessage.reset(copy.release());
    engine.lastMessageLength = static_cast<DWORD>(content.size());
    state.ResumeTiming();
    LONG info = 0;
    bool early = false;
    LONG n = vardec::decode::VerifySignedMessage(
        engine, vdSign | vdDetached, s.signature_der.data(),
        static_cast<DWORD>(s.signature_der.size()), &info, &early);
    if (n != 0) state.SkipWithError(("verification failed: " + std::to_string(n)).c_str());
  }
  engine.FreeLastMessage();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(s.file)));
}

void BM_VerifyDetached_Reference(benchmark::State& state) {
  const Setup& s = TheSetup();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int status = Spawn({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                        s.signature.string(), "-content", s.file.string(), "-CAfile",
                        s.cert.string(), "-purpose", "any", "-out", "/dev/null"});
    auto end = std::chrono::steady_clock::now();
    if (status != 0) state.SkipWithError("openssl cms -verify failed");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(s.file)));
}

}  // namespace

BENCHMARK(BM_VerifyDetached_Ours)->Name("verify_detached/ours")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VerifyInMemory)->Name("verify_in_memory")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VerifyDetached_Reference)->Name("verify_detached/reference")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
