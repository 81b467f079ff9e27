// 1000 detached SHA-256 signatures of 1 KiB texts in one engine (SignDetached through the create
// core, an RSA-2048 key in the personal store) against a loop of OpenSSL's CMS_sign with the
// same key and certificate, each encoded as DER. The target is a time ratio of 1.2 at most: the
// engine keeps the opened key and the resolved certificate between signatures.
// NODRIM_BENCH_SIGN_COUNT changes the number of signatures.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/crypt/ossl_ptr.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir;
  fs::path key_pem;
  fs::path cert_pem;
  int count = 1000;
  std::u16string text;  // 1 KiB of ASCII letters
};

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("sign-many");
    s.key_pem = s.dir / "key.pem";
    s.cert_pem = s.dir / "cert.pem";
    if (const char* count = std::getenv("NODRIM_BENCH_SIGN_COUNT")) s.count = std::atoi(count);
    for (int i = 0; i < 1024; ++i) s.text.push_back(static_cast<char16_t>(u'a' + i % 26));
    InstallCryptHashForAsn();
    bench_support::AddSigningCertToMy(s.key_pem, s.cert_pem);
    return s;
  }();
  return setup;
}

void SignManyOurs(benchmark::State& state) {
  const Setup& s = TheSetup();
  CCryptoContext engine;
  engine.CfgWarningDlg = 0;
  engine.CfgSignatureHashAlgorithmNumber = 6;
  engine.CfgSigningCertificateHashAlgorithmNumber = 6;
  BSTR in = SysAllocStringLen(s.text.data(), static_cast<UINT>(s.text.size()));
  for (auto _ : state) {
    for (int i = 0; i < s.count; ++i) {
      BSTR out = nullptr;
      const LONG e =
          vardec::create::RunCreateOperation(engine, in, &out, 1, vdSign | vdDetached, 0, nullptr);
      SysFreeString(out);
      if (e != 0) {
        state.SkipWithError(("signing failed: " + std::to_string(e)).c_str());
        break;
      }
    }
  }
  SysFreeString(in);
  state.SetItemsProcessed(state.iterations() * s.count);
}

void SignManyReference(benchmark::State& state) {
  using namespace platform::crypt;
  const Setup& s = TheSetup();
  const BioPtr key_bio(BIO_new_file(s.key_pem.c_str(), "r"));
  const EvpPkeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  const BioPtr cert_bio(BIO_new_file(s.cert_pem.c_str(), "r"));
  const X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  if (!key || !cert) {
    state.SkipWithError("no key or certificate");
    return;
  }
  const std::string text(s.text.begin(), s.text.end());
  for (auto _ : state) {
    for (int i = 0; i < s.count; ++i) {
      const BioPtr in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
      const CmsContentInfoPtr cms(CMS_sign(cert.get(), key.get(), nullptr, in.get(),
                                           CMS_DETACHED | CMS_BINARY));
      const BioPtr out(BIO_new(BIO_s_mem()));
      if (!cms || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        state.SkipWithError("CMS_sign failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * s.count);
}

BENCHMARK(SignManyOurs)->Name("sign_many/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SignManyReference)
    ->Name("sign_many/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
