// Decoding a SignedData of about 1 MiB that carries 1,000 certificates: CAsnContentInfo<
// CAsnSignedData> ("ours") against d2i_CMS_ContentInfo ("reference") on the same bytes. The
// message is built once at start-up with OpenSSL; "allocations" counts operator new and malloc
// calls per decode.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "asn1/asn_signed_data.h"
#include "platform/crypt/ossl_ptr.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Counting every allocation of the process (operator new goes through malloc in libstdc++, and
// the library's own buffers use malloc directly); glibc's own entry does the work.
extern "C" void* __libc_malloc(size_t n);
extern "C" void* malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}

namespace {

using platform::crypt::BioPtr;
using platform::crypt::CmsContentInfoPtr;
using platform::crypt::EvpPkeyPtr;
using platform::crypt::X509Ptr;

// MakeCertificate: a certificate of `key` with its own serial and subject, signed by `key`.
X509Ptr MakeCertificate(EVP_PKEY* key, int serial) {
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn = "Benchmark certificate " + std::to_string(serial);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Trelvik"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

// Message: the DER of a signed message with 1,000 certificates, made once.
const std::vector<unsigned char>& Message() {
  static const std::vector<unsigned char> message = [] {
    std::vector<unsigned char> der;
    EvpPkeyPtr key(EVP_RSA_gen(3072));
    if (!key) return der;
    X509Ptr signer = MakeCertificate(key.get(), 1);
    const char content[] = "Benchmark content";
    BioPtr in(BIO_new_mem_buf(content, sizeof content - 1));
    CmsContentInfoPtr cms(
        CMS_sign(signer.get(), key.get(), nullptr, in.get(), CMS_BINARY | CMS_PARTIAL));
    if (!cms) return der;
    for (int i = 2; i <= 1000; ++i) {
      X509Ptr cert = MakeCertificate(key.get(), i);
      if (!cert || CMS_add1_cert(cms.get(), cert.get()) != 1) return der;
    }
    BioPtr again(BIO_new_mem_buf(content, sizeof content - 1));
    if (CMS_final(cms.get(), again.get(), nullptr, CMS_BINARY) != 1) return der;
    return platform::crypt::ToDer(i2d_CMS_ContentInfo, cms.get());
  }();
  return message;
}

void SignedData1000Certs_Ours(benchmark::State& state) {
  const std::vector<unsigned char>& msg = Message();
  if (msg.empty()) {
    state.SkipWithError("no message");
    return;
  }
  long allocations = 0;
  size_t certificates = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    CAsnContentInfo<CAsnSignedData> ci;
    if (ci.DecodeAt(msg.data(), msg.size(), 1, 0) != 0) {
      state.SkipWithError("decode failed");
      return;
    }
    certificates = ci.content.inner.certificates.elements.size();
    benchmark::DoNotOptimize(ci.content.inner.signerInfos.elements.data());
    allocations = g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["bytes"] = static_cast<double>(msg.size());
  state.counters["certificates"] = static_cast<double>(certificates);
  state.counters["allocations"] = static_cast<double>(allocations);
}

void SignedData1000Certs_Reference(benchmark::State& state) {
  const std::vector<unsigned char>& msg = Message();
  if (msg.empty()) {
    state.SkipWithError("no message");
    return;
  }
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    const unsigned char* p = msg.data();
    CmsContentInfoPtr cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(msg.size())));
    if (!cms) {
      state.SkipWithError("d2i failed");
      return;
    }
    benchmark::DoNotOptimize(cms.get());
    allocations = g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["bytes"] = static_cast<double>(msg.size());
  state.counters["allocations"] = static_cast<double>(allocations);
}

}  // namespace

BENCHMARK(SignedData1000Certs_Ours)
    ->Name("signed_data_1000_certs/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SignedData1000Certs_Reference)
    ->Name("signed_data_1000_certs/reference")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
