// AES-256 encryption of a 64 MiB file to a DER file (EncryptFile through the create core, one
// receiver in the address book) against `openssl cms -encrypt -binary -aes256 -outform DER` of
// the same file for the same certificate. The target is a time ratio of 0.8 at most; the counter
// peak_ratio is the rise of the resident set during our first run over (file + 64 MiB), 1.0 at
// most. NODRIM_BENCH_ENCRYPT_MIB changes the file's size (1024 for the 1 GiB case, off by
// default so that CI stays short). Everything lives in a scratch folder, deleted afterwards.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/text/code_page.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir;
  fs::path file;
  fs::path cert_pem;
  std::uint64_t size = 0;
};

// AddReceiver: the certificate of `cert_pem` put into "AddressBook".
void AddReceiver(const fs::path& cert_pem) {
  using namespace platform::crypt;
  const BioPtr bio(BIO_new_file(cert_pem.c_str(), "r"));
  const X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return;
  const std::vector<BYTE> der = ToDer(i2d_X509, cert.get());
  if (CertStoreRef book = CertStore::OpenSystem(kStoreAddressBook))
    book->AddCertificate(der, AddDisposition::kUseExisting);
}

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("encrypt");
    s.size = bench_support::BytesFromEnv("NODRIM_BENCH_ENCRYPT_MIB", 64);
    s.file = s.dir / "data.bin";
    s.cert_pem = s.dir / "cert.pem";
    bench_support::WriteRandomFile(s.file, s.size, 11);
    bench_support::AddSigningCertToMy(s.dir / "key.pem", s.cert_pem);
    AddReceiver(s.cert_pem);
    return s;
  }();
  return setup;
}

// EncryptOnce: one EncryptFile of the file to out.p7m for the engine's receiver.
LONG EncryptOnce(CCryptoContext& engine, const Setup& s) {
  const std::u16string in_path = platform::text::Utf8ToUtf16(s.file.string());
  const std::u16string out_path = platform::text::Utf8ToUtf16((s.dir / "out.p7m").string());
  BSTR in = SysAllocStringLen(in_path.data(), static_cast<UINT>(in_path.size()));
  BSTR out = SysAllocStringLen(out_path.data(), static_cast<UINT>(out_path.size()));
  const LONG e = vardec::create::RunCreateOperation(
      engine, in, &out, 1, vdEncrypt | vdFile | vdToFileAction | vdUseLastCerts, 0, nullptr);
  SysFreeString(out);
  SysFreeString(in);
  return e;
}

void EncryptFilesOurs(benchmark::State& state) {
  const Setup& s = TheSetup();
  CCryptoContext engine;
  engine.CfgWarningDlg = 0;
  engine.CfgContentEncryptionAlgorithmNumber = 7;  // AES-256
  engine.CfgToFile = vdFileDer | vdOverwrite;
  // The receiver as the previous operation left it (vdUseLastCerts).
  using platform::crypt::CertStore;
  if (CertStoreRef book = CertStore::OpenSystem(platform::crypt::kStoreAddressBook)) {
    const std::vector<CertContextRef> certs = book->Certificates();
    if (!certs.empty()) engine.receiverCerts = {certs.front()};
  }
  const long before = bench_support::PeakRssKib();
  if (LONG e = EncryptOnce(engine, s))
    state.SkipWithError(("encryption failed: " + std::to_string(e)).c_str());
  // The framework calls this function more than once; the process's first run is the measure.
  static const double rise =
      static_cast<double>(bench_support::PeakRssKib() - before) * 1024.0;
  for (auto _ : state) {
    if (LONG e = EncryptOnce(engine, s))
      state.SkipWithError(("encryption failed: " + std::to_string(e)).c_str());
  }
  state.counters["peak_ratio"] = rise / static_cast<double>(s.size + (64u << 20));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

void EncryptFilesReference(benchmark::State& state) {
  const Setup& s = TheSetup();
  for (auto _ : state) {
    if (bench_support::Spawn({"openssl", "cms", "-encrypt", "-binary", "-aes256", "-outform",
                              "DER", "-in", s.file.string(), "-out", (s.dir / "ref.p7m").string(),
                              s.cert_pem.string()}) != 0)
      state.SkipWithError("openssl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

BENCHMARK(EncryptFilesOurs)
    ->Name("encrypt_files/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(EncryptFilesReference)
    ->Name("encrypt_files/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
