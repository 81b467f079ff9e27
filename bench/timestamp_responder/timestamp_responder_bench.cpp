// Time-stamp responses: CreateTimeStampResp of the module's responder (an RSA-2048 TSA key in
// the personal store, SHA-256 signatures, ESS signingCertificateV2, the certificate in every
// token) against a loop of OpenSSL's TS_RESP_create_response with the same key, certificate,
// policy and digests, both answering the same SHA-256 request with a nonce and certReq. Each
// case is run on one core and on all (one process per core); the counter items_per_second is
// requests per second. At the end the program prints the throughput ratio ours/reference (the
// target is 1.0 at least). NODRIM_BENCH_TSA_COUNT changes the number of requests per process.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_signer.h"
#include "bench/support/bench_support.h"
#include "crypto/certs/default_certs.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/time_stamp_responder.h"
#include "platform/com/variant.h"
#include "platform/crypt/cert_context.h"
#include "platform/crypt/ossl_ptr.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::crypt;

constexpr char kPolicy[] = "1.2.3.4.1";

struct Setup {
  fs::path dir;
  fs::path key_pem;
  fs::path cert_pem;
  int count = 200;
  std::vector<BYTE> request;  // DER TimeStampReq
  bool ready = false;
};

// MakeRequest: a SHA-256 request with a 64-bit nonce, certReq and the policy.
std::vector<BYTE> MakeRequest() {
  BYTE digest[32];
  RAND_bytes(digest, sizeof digest);
  const TsReqPtr req(TS_REQ_new());
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algorithm = X509_ALGOR_new();
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(imprint, algorithm);
  TS_MSG_IMPRINT_set_msg(imprint, digest, sizeof digest);
  TS_REQ_set_version(req.get(), 1);
  TS_REQ_set_msg_imprint(req.get(), imprint);
  const Asn1ObjectPtr policy(OBJ_txt2obj(kPolicy, 1));
  TS_REQ_set_policy_id(req.get(), policy.get());
  const Asn1IntegerPtr nonce(ASN1_INTEGER_new());
  ASN1_INTEGER_set_uint64(nonce.get(), 0x1122334455667788ull);
  TS_REQ_set_nonce(req.get(), nonce.get());
  TS_REQ_set_cert_req(req.get(), 1);
  X509_ALGOR_free(algorithm);
  TS_MSG_IMPRINT_free(imprint);
  unsigned char* der = nullptr;
  const int n = i2d_TS_REQ(req.get(), &der);
  std::vector<BYTE> out;
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  return out;
}

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.dir = bench_support::ScratchFolder("tsa-responder");
    s.key_pem = s.dir / "key.pem";
    s.cert_pem = s.dir / "cert.pem";
    if (const char* count = std::getenv("NODRIM_BENCH_TSA_COUNT")) s.count = std::atoi(count);
    InstallCryptHashForAsn();
    bench_support::AddSigningCertToMy(s.key_pem, s.cert_pem, true);
    const BioPtr bio(BIO_new_file(s.cert_pem.c_str(), "r"));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    CCryptoContext& engine = vardec::Engine();
    if (cert && vardec::certs::SaveDefaultCert(engine, CertContext::FromX509(cert.release()),
                                               vdCertTimeStampingAuthority, 0) == 0)
      s.ready = vardec::timestamp::CreateTimeStampRespInit(engine, 0, vdHashAlgSha256,
                                                           vdHashAlgSha256) == 0;
    s.request = MakeRequest();
    return s;
  }();
  return setup;
}

// OursLoop: `count` responses of the module's responder; false on the first failure.
bool OursLoop(const Setup& s, int count) {
  SAFEARRAY* in = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(s.request.size()));
  void* data = nullptr;
  SafeArrayAccessData(in, &data);
  std::memcpy(data, s.request.data(), s.request.size());
  SafeArrayUnaccessData(in);
  BSTR policy = SysAllocString(u"1.2.3.4.1");
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    SAFEARRAY* out = nullptr;
    ok = vardec::timestamp::CreateTimeStampResp(vardec::Engine(), in, i + 1, policy, &out) == 0 &&
         out != nullptr && out->rgsabound[0].cElements > 1000;  // granted, with a token
    SafeArrayDestroy(out);
  }
  SysFreeString(policy);
  SafeArrayDestroy(in);
  return ok;
}

// ReferenceLoop: `count` responses of TS_RESP_create_response; false on the first failure.
bool ReferenceLoop(const Setup& s, int count) {
  const BioPtr key_bio(BIO_new_file(s.key_pem.c_str(), "r"));
  const EvpPkeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  const BioPtr cert_bio(BIO_new_file(s.cert_pem.c_str(), "r"));
  const X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  const TsRespCtxPtr ctx(TS_RESP_CTX_new());
  const Asn1ObjectPtr policy(OBJ_txt2obj(kPolicy, 1));
  if (!key || !cert || !ctx || TS_RESP_CTX_set_signer_cert(ctx.get(), cert.get()) != 1 ||
      TS_RESP_CTX_set_signer_key(ctx.get(), key.get()) != 1 ||
      TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256()) != 1 ||
      TS_RESP_CTX_set_ess_cert_id_digest(ctx.get(), EVP_sha256()) != 1 ||
      TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()) != 1 ||
      TS_RESP_CTX_add_md(ctx.get(), EVP_sha256()) != 1)
    return false;
  for (int i = 0; i < count; ++i) {
    const BioPtr in(BIO_new_mem_buf(s.request.data(), static_cast<int>(s.request.size())));
    const TsRespPtr response(TS_RESP_create_response(ctx.get(), in.get()));
    unsigned char* der = nullptr;
    const int n = response ? i2d_TS_RESP(response.get(), &der) : 0;
    OPENSSL_free(der);
    if (n <= 1000) return false;
  }
  return true;
}

using Loop = bool (*)(const Setup&, int);

// OnAllCores: one process per core, each running `loop` over s.count requests; false when any
// of them failed.
bool OnAllCores(Loop loop, const Setup& s, int processes) {
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = fork();
    if (pid == 0) _exit(loop(s, s.count) ? 0 : 1);
    if (pid > 0) children.push_back(pid);
  }
  bool ok = static_cast<int>(children.size()) == processes;
  for (pid_t pid : children) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

template <bool kOurs>
void Responses(benchmark::State& state) {
  const Setup& s = TheSetup();
  if (!s.ready || s.request.empty()) {
    state.SkipWithError("no responder");
    return;
  }
  const Loop loop = kOurs ? &OursLoop : &ReferenceLoop;
  const int processes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const bool ok = processes == 1 ? loop(s, s.count) : OnAllCores(loop, s, processes);
    if (!ok) {
      state.SkipWithError("a response failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * s.count * processes);
}

// RatioReporter: the console's report, then per case the throughput ratio ours/reference.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, rate] : rates_) {
      const std::string::size_type at = name.find("/ours");
      if (at == std::string::npos) continue;
      std::string reference = name;
      reference.replace(at, 5, "/reference");
      const auto other = rates_.find(reference);
      if (other == rates_.end() || other->second <= 0) continue;
      std::printf("throughput %s: ours %.0f/s, reference %.0f/s, ratio %.3f (target >= 1.0)\n",
                  name.substr(0, at).c_str(), rate, other->second, rate / other->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

const int kCores = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));

BENCHMARK(Responses<true>)->Name("tsa_response_one_core/ours")->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Responses<false>)->Name("tsa_response_one_core/reference")->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Responses<true>)->Name("tsa_response_all_cores/ours")->Arg(kCores)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Responses<false>)->Name("tsa_response_all_cores/reference")->Arg(kCores)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
