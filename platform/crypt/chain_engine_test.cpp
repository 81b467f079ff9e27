// Chain engine and CRL selection against the test PKI, with the openssl tool's verify as the
// oracle for the verdicts it can give.
#include "platform/crypt/chain_engine.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/crl_select.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace platform::crypt {
namespace {

namespace fs = std::filesystem;
using crypt_testing::TestPki;
using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::WriteFileBytes;

constexpr std::int64_t kYear2022 = 1640995200;  // 2022-01-01 00:00:00 UTC

// Loads "<name>.cert.der" from the test PKI folder, so every name used below must have a DER file
// there; the PEM twin of the same name is what the openssl oracle reads.
CertContextRef Cert(const std::string& name) {
  return CertContext::FromDer(ReadFileBytes(TestPki() / (name + ".cert.der")));
}

// Converts with the openssl subcommand named by `kind` ("crl" here) and writes next to the input
// with ".der" appended, e.g. "crl.pem" becomes "crl.pem.der". Callers check the returned bytes for
// emptiness before use.
std::vector<BYTE> PemToDer(const fs::path& pem, const char* kind) {
  fs::path der = pem;
  der += ".der";
  const ProcessResult converted =
      RunProcess({"openssl", kind, "-in", pem.string(), "-outform", "DER", "-out", der.string()});
  EXPECT_TRUE(converted.ok()) << converted.err;
  return ReadFileBytes(der);
}

// An extra folder per test for CRLs made here.
class ChainEngineTest : public ::testing::Test {
 protected:
  static void Put(const char* store, const std::string& name) {
    ASSERT_TRUE(CertStore::OpenSystem(store)->AddCertificate(
        ReadFileBytes(TestPki() / (name + ".cert.der")), AddDisposition::kAlways));
  }
  static void PutCrl(const CertStoreRef& store, const std::vector<BYTE>& der) {
    ASSERT_TRUE(store->AddCrl(der, AddDisposition::kAlways));
  }

  // MakeCrl: a CRL listing nothing, signed by `key` with `cert` (their names), valid from
  // `last` to `next`, made by the openssl tool.
  std::vector<BYTE> MakeCrl(const fs::path& cert, const fs::path& key, const std::string& last,
                            const std::string& next) {
    // Each call takes a fresh folder "ca1", "ca2", … from the shared counter, so the tool's
    // database and CRL number never carry over between CRLs. A test's first MakeCrl writes to ca1
    // and its second to ca2, which the oracle checks below rely on.
    fs::path dir = work_ / ("ca" + std::to_string(++count_));
    fs::create_directories(dir);
    // An empty database is what makes the issued CRL list no certificate.
    EXPECT_TRUE(WriteFileBytes(dir / "index.txt", ""));
    EXPECT_TRUE(WriteFileBytes(dir / "crlnumber", "1000\n"));
    EXPECT_TRUE(WriteFileBytes(
        dir / "ca.cnf",
        "[ ca ]\ndefault_ca = x\n[ x ]\ndatabase = " + (dir / "index.txt").string() +
            "\ncrlnumber = " + (dir / "crlnumber").string() + "\ndefault_md = sha256\n"));
    // Both update times are passed explicitly, so a CRL can be issued already expired, as the
    // expired-CRL row needs.
    const ProcessResult issued =
        RunProcess({"openssl", "ca", "-gencrl", "-batch", "-config", (dir / "ca.cnf").string(),
                    "-cert", cert.string(), "-keyfile", key.string(), "-crl_lastupdate", last,
                    "-crl_nextupdate", next, "-out", (dir / "crl.pem").string()});
    EXPECT_TRUE(issued.ok()) << issued.err;
    return PemToDer(dir / "crl.pem", "crl");
  }

  // MakeDeltaCrl: a delta CRL of `cert` and `key` (their PEM files) numbered `number` on top of
  // the base CRL numbered `base` (hex, as the openssl tool keeps them), listing `serial` (hex)
  // as revoked in 2024 when it is not empty, made by the openssl tool.
  std::vector<BYTE> MakeDeltaCrl(const fs::path& cert, const fs::path& key, const std::string& base,
                                 const std::string& number, const std::string& serial) {
    // Shares the counter with MakeCrl: in a test that only makes deltas, the first goes to
    // "delta1", the second to "delta2", and so on.
    fs::path dir = work_ / ("delta" + std::to_string(++count_));
    fs::create_directories(dir);
    // A single revoked entry in the tool's index format (status R, expiry, revocation time with
    // reason, serial, file name, subject) when a serial is given, otherwise an empty database.
    EXPECT_TRUE(WriteFileBytes(
        dir / "index.txt", serial.empty() ? ""
                                          : "R\t20491231235959Z\t240101000000Z,keyCompromise\t" +
                                                serial + "\tunknown\t/CN=listed\n"));
    EXPECT_TRUE(WriteFileBytes(dir / "crlnumber", number + "\n"));
    EXPECT_TRUE(
        WriteFileBytes(dir / "ca.cnf",
                       "[ ca ]\ndefault_ca = x\n[ x ]\ndatabase = " + (dir / "index.txt").string() +
                           "\ncrlnumber = " + (dir / "crlnumber").string() +
                           "\ndefault_md = sha256\ncrl_extensions = delta\n[ delta ]\n"
                           "authorityKeyIdentifier = keyid:always\n"
                           "2.5.29.27 = critical, ASN1:INTEGER:0x" +
                           base + "\n"));
    // Only the next update is fixed here, so freshness does not depend on the moment the delta is
    // made.
    const ProcessResult issued =
        RunProcess({"openssl", "ca", "-gencrl", "-batch", "-config", (dir / "ca.cnf").string(),
                    "-cert", cert.string(), "-keyfile", key.string(), "-crl_nextupdate",
                    "20491231235959Z", "-out", (dir / "crl.pem").string()});
    EXPECT_TRUE(issued.ok()) << issued.err;
    return PemToDer(dir / "crl.pem", "crl");
  }

  // Foreign: a certificate with the intermediate CA's name (same bytes) on a new key.
  void MakeForeignIssuer(fs::path* cert, fs::path* key) {
    *key = work_ / "foreign.key.pem";
    *cert = work_ / "foreign.cert.pem";
    // A new RSA key that the real intermediate never signed with.
    const ProcessResult made_key =
        RunProcess({"openssl", "genpkey", "-algorithm", "RSA", "-out", key->string()});
    EXPECT_TRUE(made_key.ok()) << made_key.err;
    // Re-signing the intermediate certificate with the new key keeps its subject name. CRLs from
    // this issuer therefore pass the issuer-name comparison and fail only CrlSignedBy against the
    // real intermediate.
    const ProcessResult made_cert =
        RunProcess({"openssl", "x509", "-in", (TestPki() / "intermediate-ca.cert.pem").string(),
                    "-signkey", key->string(), "-out", cert->string()});
    EXPECT_TRUE(made_cert.ok()) << made_cert.err;
  }

  // OpensslVerify: the tool's verdict line for `name` with the given extra arguments.
  static std::string OpensslVerify(const std::string& name, std::vector<std::string> extra) {
    // -no-CApath keeps the tool off the system's CA directory, so only the files passed in `extra`
    // can anchor or extend the chain.
    std::vector<std::string> argv = {"openssl", "verify", "-no-CApath"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back((TestPki() / (name + ".cert.pem")).string());
    // The tool prints its findings on stderr, its verdict on stdout.
    const ProcessResult verify = RunProcess(argv);
    // Both streams are joined so a caller can search for a finding or the verdict with one find.
    return verify.err + verify.out;
  }

  // The chain is returned even when GetCertificateChain fails, after the EXPECT has recorded the
  // failure. ChainParams takes time, additional store and flags in that order.
  CertChain Build(const std::string& name, std::int64_t time, DWORD flags,
                  CertStoreRef extra = nullptr) {
    CertChain chain;
    EXPECT_TRUE(GetCertificateChain(Cert(name), ChainParams{time, extra, flags}, &chain));
    return chain;
  }

  // user_ is declared before scratch_ and work_. work_ must follow scratch_ because it is
  // initialised from scratch_'s path.
  testing_support::ScopedUserState user_;
  const testing_support::ScratchFolder scratch_{"nodrim-chain-"};
  const fs::path work_ = scratch_.path();
  int count_ = 0;
};

// Gives the string path of a test PKI file, for the tool's argument lists.
std::string PkiFile(const char* f) { return (TestPki() / f).string(); }

TEST_F(ChainEngineTest, TrustComesFromRootStoreOnly) {
  // Rows judged "now" use the current wall clock. Only the expired row is pinned to a fixed time,
  // to show the time parameter is honoured.
  const std::int64_t now = std::time(nullptr);
  struct Row {
    const char* comment;
    std::vector<std::pair<const char*, const char*>> stores;  // {store, certificate}
    const char* cert;
    std::int64_t time;
    DWORD error;
    std::vector<std::string> oracle_args;
    const char* oracle_says;
  } rows[] = {
      {"root in ROOT, intermediate in CA: trusted",
       {{kStoreRoot, "root-ca"}, {kStoreCa, "intermediate-ca"}}, "sign", now, 0,
       {"-CAfile", PkiFile("root-ca.cert.pem"), "-untrusted", PkiFile("intermediate-ca.cert.pem")},
       ": OK"},
      {"root only in CA: untrusted root",
       {{kStoreCa, "root-ca"}, {kStoreCa, "intermediate-ca"}}, "sign", now,
       CERT_TRUST_IS_UNTRUSTED_ROOT,
       {"-no-CAfile", "-untrusted", PkiFile("ca-chain.pem")},
       "self-signed certificate in certificate chain"},
      {"intermediate nowhere: partial chain", {{kStoreRoot, "root-ca"}}, "sign", now,
       CERT_TRUST_IS_PARTIAL_CHAIN, {"-CAfile", PkiFile("root-ca.cert.pem")},
       "unable to get local issuer certificate"},
      {"intermediate in MY serves as well",
       {{kStoreRoot, "root-ca"}, {kStoreMy, "intermediate-ca"}}, "tls", now, 0,
       {"-CAfile", PkiFile("root-ca.cert.pem"), "-untrusted", PkiFile("intermediate-ca.cert.pem")},
       ": OK"},
      {"expired now", {{kStoreRoot, "root-ca"}, {kStoreCa, "intermediate-ca"}}, "expired", now,
       CERT_TRUST_IS_NOT_TIME_VALID,
       {"-CAfile", PkiFile("root-ca.cert.pem"), "-untrusted", PkiFile("intermediate-ca.cert.pem")},
       "certificate has expired"},
      {"expired judged at a time it was valid",
       {{kStoreRoot, "root-ca"}, {kStoreCa, "intermediate-ca"}}, "expired", 1593561600, 0,
       {"-attime", "1593561600", "-CAfile", PkiFile("root-ca.cert.pem"), "-untrusted",
        PkiFile("intermediate-ca.cert.pem")},
       ": OK"},
      {"the root itself in ROOT", {{kStoreRoot, "root-ca"}}, "root-ca", now, 0,
       {"-CAfile", PkiFile("root-ca.cert.pem")}, ": OK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // A new user state for each row, so certificates put by one row are not seen by the next. The
    // second row's untrusted-root verdict depends on this, because the first row put the root in
    // ROOT.
    testing_support::ScopedUserState fresh;
    for (auto [store, cert] : row.stores) Put(store, cert);
    // Flags 0 means no revocation check, so no row may carry revocation information.
    CertChain chain = Build(row.cert, row.time, 0);
    EXPECT_EQ(chain.error_status, row.error);
    EXPECT_FALSE(chain.has_revocation_info);
    // The oracle reads only PEM files given on its command line, never the stores. Its arguments
    // mirror where each row placed the certificates.
    std::string oracle = OpensslVerify(row.cert, row.oracle_args);
    EXPECT_NE(oracle.find(row.oracle_says), std::string::npos) << oracle;
  }
}

// Chains share a verifier store while "ROOT" is unchanged: a root added or removed between two
// chains of one process counts at the next chain.
TEST_F(ChainEngineTest, ARootAddedOrRemovedCountsAtTheNextChain) {
  const std::int64_t now = std::time(nullptr);
  Put(kStoreCa, "intermediate-ca");
  // With only the intermediate present, the chain stops below the missing root. The verifier state
  // built here must not hide the root added on the next line.
  EXPECT_EQ(Build("sign", now, 0).error_status, CERT_TRUST_IS_PARTIAL_CHAIN);
  Put(kStoreRoot, "root-ca");
  EXPECT_EQ(Build("sign", now, 0).error_status, 0u);
  EXPECT_EQ(Build("tls", now, 0).error_status, 0u);
  // After the root is deleted, the next chain must fall back to a partial chain.
  ASSERT_TRUE(CertStore::OpenSystem(kStoreRoot)->DeleteCertificate(*Cert("root-ca")));
  EXPECT_EQ(Build("sign", now, 0).error_status, CERT_TRUST_IS_PARTIAL_CHAIN);
}

TEST_F(ChainEngineTest, MessageCertificatesAreNotOfferedButTheAdditionalStoreIs) {
  Put(kStoreRoot, "root-ca");
  // An in-memory store holds the intermediate. The system stores hold only the root, so the
  // intermediate can come only from this store.
  CertStoreRef extra = CertStore::OpenMemory();
  ASSERT_TRUE(extra->AddCertificate(ReadFileBytes(TestPki() / "intermediate-ca.cert.der"),
                                    AddDisposition::kAlways));
  CertChain chain = Build("sign", std::time(nullptr), 0, extra);
  EXPECT_EQ(chain.error_status, 0u);
  // Elements are ordered from the end certificate up to the root.
  ASSERT_EQ(chain.certs.size(), 3u);
  EXPECT_TRUE(chain.certs[1]->IsIdentical(*Cert("intermediate-ca")));
  EXPECT_TRUE(chain.certs[2]->IsIdentical(*Cert("root-ca")));
  // The fixture's certificates name their issuer's key identifier; the root signs itself.
  EXPECT_EQ(chain.info_status & (CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_IS_SELF_SIGNED),
            CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_IS_SELF_SIGNED);
}

TEST_F(ChainEngineTest, RevocationThroughSignedFreshCrls) {
  // The fixture's revocation is dated when the PKI is made: judge after that.
  TestPki();
  // Set at least one second past the call to TestPki() above, which creates the PKI if needed.
  const std::int64_t now = std::time(nullptr) + 1;
  std::vector<BYTE> inter_crl = ReadFileBytes(TestPki() / "intermediate-ca.crl.der");
  std::vector<BYTE> root_crl = ReadFileBytes(TestPki() / "root-ca.crl.der");
  fs::path foreign_cert, foreign_key;
  MakeForeignIssuer(&foreign_cert, &foreign_key);
  std::vector<BYTE> foreign_crl =
      MakeCrl(foreign_cert, foreign_key, "20200101000000Z", "20491231235959Z");
  std::vector<BYTE> expired_crl =
      MakeCrl(TestPki() / "intermediate-ca.cert.pem", TestPki() / "intermediate-ca.key.pem",
              "20200101000000Z", "20200201000000Z");
  ASSERT_FALSE(foreign_crl.empty());
  ASSERT_FALSE(expired_crl.empty());
  // Used whenever no usable base CRL exists for the end certificate.
  const DWORD kUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

  struct Row {
    const char* comment;
    const char* cert;
    std::int64_t time;
    std::vector<const std::vector<BYTE>*> end_crls;  // CRLs for the intermediate's certificates
    DWORD error;
    bool names_crl;
  } rows[] = {
      {"clean certificate, both CRLs", "sign", now, {&inter_crl}, 0, true},
      {"revoked certificate listed", "revoked", now, {&inter_crl}, CERT_TRUST_IS_REVOKED, true},
      {"revoked before its revocation date", "revoked", kYear2022, {&inter_crl}, 0, true},
      {"no CRL for the end certificate", "sign", now, {}, kUnknown, false},
      {"CRL under the same name by a foreign key does not count", "revoked", now,
       {&foreign_crl}, kUnknown, false},
      {"expired CRL does not count", "sign", now, {&expired_crl}, kUnknown, false},
      {"a bad CRL first, the good one after", "revoked", now, {&foreign_crl, &inter_crl},
       CERT_TRUST_IS_REVOKED, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    testing_support::ScopedUserState fresh;
    Put(kStoreRoot, "root-ca");
    Put(kStoreCa, "intermediate-ca");
    // The root's CRL for the intermediate sits in the system CA store in every row. Only the end
    // certificate's CRLs vary, through `extra`. The root itself is excluded by the flag.
    PutCrl(CertStore::OpenSystem(kStoreCa), root_crl);
    CertStoreRef extra = CertStore::OpenMemory();
    for (const auto* crl : row.end_crls) PutCrl(extra, *crl);
    CertChain chain = Build(row.cert, row.time, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT,
                            extra);
    EXPECT_EQ(chain.error_status, row.error);
    EXPECT_TRUE(chain.has_revocation_info);
    // A base CRL is named exactly when SelectCrl found a usable one. The foreign row fails
    // CrlSignedBy and the expired row fails CrlIsFresh, so both fall to kUnknown with no CRL.
    EXPECT_EQ(chain.end_base_crl != nullptr, row.names_crl);
  }

  // The tool agrees on the verdicts it can judge (it ignores revocation dates).
  auto with_crl = [&](const char* crl) {
    return std::vector<std::string>{"-crl_check", "-CAfile", PkiFile("root-ca.cert.pem"),
                                    "-untrusted", PkiFile("intermediate-ca.cert.pem"), "-CRLfile",
                                    crl};
  };
  EXPECT_NE(OpensslVerify("sign", with_crl(PkiFile("intermediate-ca.crl.pem").c_str()))
                .find(": OK"), std::string::npos);
  EXPECT_NE(OpensslVerify("revoked", with_crl(PkiFile("intermediate-ca.crl.pem").c_str()))
                .find("certificate revoked"), std::string::npos);
  // ca2 is the expired CRL, the second MakeCrl call of this test.
  EXPECT_NE(OpensslVerify("sign", with_crl((work_ / "ca2/crl.pem").c_str())).find("CRL has expired"),
            std::string::npos);
  // ca1 is the foreign-key CRL, the first MakeCrl call. The tool must not accept it; EXPECT_EQ
  // with npos asserts ": OK" is absent.
  EXPECT_EQ(OpensslVerify("sign", with_crl((work_ / "ca1/crl.pem").c_str())).find(": OK"),
            std::string::npos);
}

// Every element below the root gets the base CRL of its issuer and the delta CRL on top of it;
// a delta CRL never stands in for a missing base.
TEST_F(ChainEngineTest, ElementCrlsBaseAndDelta) {
  const std::int64_t now = std::time(nullptr);
  const fs::path inter_cert = TestPki() / "intermediate-ca.cert.pem";
  const fs::path inter_key = TestPki() / "intermediate-ca.key.pem";
  // The fixture's CRLs carry CRL number 1000 (hex).
  std::vector<BYTE> inter_crl = ReadFileBytes(TestPki() / "intermediate-ca.crl.der");
  std::vector<BYTE> root_crl = ReadFileBytes(TestPki() / "root-ca.crl.der");
  // Every delta names base "1000" except delta_later_base. It names "1001", above the base's 1000,
  // so SelectDeltaCrl skips it. Each delta's own number (1001 to 1004) is above 1000, as
  // SelectDeltaCrl requires.
  std::vector<BYTE> delta_empty = MakeDeltaCrl(inter_cert, inter_key, "1000", "1001", "");
  std::vector<BYTE> delta_sign = MakeDeltaCrl(inter_cert, inter_key, "1000", "1002", "3001");
  std::vector<BYTE> delta_later_base = MakeDeltaCrl(inter_cert, inter_key, "1001", "1003", "3001");
  fs::path foreign_cert, foreign_key;
  MakeForeignIssuer(&foreign_cert, &foreign_key);
  std::vector<BYTE> delta_foreign = MakeDeltaCrl(foreign_cert, foreign_key, "1000", "1004", "3001");
  // PemToDer only records failures, so an empty DER must stop the test here before the rows add it
  // to a store.
  for (const auto* d : {&delta_empty, &delta_sign, &delta_later_base, &delta_foreign}) {
    ASSERT_FALSE(d->empty());
  }
  // Expected when only a delta is offered. SelectCrl skips every delta, leaving no base.
  const DWORD kUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

  struct Row {
    const char* comment;
    std::vector<const std::vector<BYTE>*> crls;  // the intermediate's CRLs, in store order
    DWORD error;
    const std::vector<BYTE>* base;   // expected base CRL of the end certificate
    const std::vector<BYTE>* delta;  // expected delta CRL of the end certificate
  } rows[] = {
      {"base alone", {&inter_crl}, 0, &inter_crl, nullptr},
      {"base and an empty delta", {&inter_crl, &delta_empty}, 0, &inter_crl, &delta_empty},
      {"the delta listed first still completes the base", {&delta_empty, &inter_crl}, 0,
       &inter_crl, &delta_empty},
      {"a delta listing the certificate revokes it", {&inter_crl, &delta_sign},
       CERT_TRUST_IS_REVOKED, &inter_crl, &delta_sign},
      {"a delta on a later base does not count", {&inter_crl, &delta_later_base}, 0, &inter_crl,
       nullptr},
      {"a delta by a foreign key does not count", {&inter_crl, &delta_foreign}, 0, &inter_crl,
       nullptr},
      {"a delta without its base is no CRL", {&delta_empty}, kUnknown, nullptr, nullptr},
  };
  // A null expectation means no CRL was chosen. Otherwise the chosen CRL must have exactly the
  // expected DER bytes.
  auto same = [](const CrlContextRef& crl, const std::vector<BYTE>* der) {
    if (der == nullptr) return crl == nullptr;
    return crl != nullptr && crl->der() == *der;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    testing_support::ScopedUserState fresh;
    Put(kStoreRoot, "root-ca");
    Put(kStoreCa, "intermediate-ca");
    PutCrl(CertStore::OpenSystem(kStoreCa), root_crl);
    CertStoreRef extra = CertStore::OpenMemory();
    // Store order matters only to the "listed first" row. SelectCrl skips the delta wherever it
    // stands, and SelectDeltaCrl scans the whole list.
    for (const auto* crl : row.crls) PutCrl(extra, *crl);
    CertChain chain =
        Build("sign", now, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, extra);
    EXPECT_EQ(chain.error_status, row.error);
    ASSERT_EQ(chain.certs.size(), 3u);
    // One entry per chain element, in the same order as certs: end certificate, intermediate,
    // root.
    ASSERT_EQ(chain.element_crls.size(), 3u);
    EXPECT_TRUE(same(chain.element_crls[0].base, row.base));
    EXPECT_TRUE(same(chain.element_crls[0].delta, row.delta));
    // The chain's end_base_crl is the very reference chosen for element zero, not a separate copy.
    EXPECT_EQ(chain.end_base_crl, chain.element_crls[0].base);
    // The intermediate is judged by the root's CRL; the root itself is not checked.
    EXPECT_TRUE(same(chain.element_crls[1].base, &root_crl));
    EXPECT_TRUE(same(chain.element_crls[1].delta, nullptr));
    EXPECT_TRUE(same(chain.element_crls[2].base, nullptr));
    EXPECT_TRUE(same(chain.element_crls[2].delta, nullptr));
  }

  // Without the revocation check there is no revocation information at all.
  EXPECT_TRUE(Build("sign", now, 0).element_crls.empty());

  // The tool reads the same deltas: the listing one revokes, the empty one leaves it good.
  auto with_delta = [&](const char* delta_dir) {
    // -use_deltas makes the tool apply the delta file on top of the base CRL file.
    return std::vector<std::string>{
        "-crl_check", "-use_deltas", "-CAfile", PkiFile("root-ca.cert.pem"), "-untrusted",
        PkiFile("intermediate-ca.cert.pem"), "-CRLfile", PkiFile("intermediate-ca.crl.pem"),
        "-CRLfile", (work_ / delta_dir / "crl.pem").string()};
  };
  // delta2 is delta_sign and delta1 is delta_empty, by the order of the MakeDeltaCrl calls above.
  EXPECT_NE(OpensslVerify("sign", with_delta("delta2")).find("certificate revoked"),
            std::string::npos);
  EXPECT_NE(OpensslVerify("sign", with_delta("delta1")).find(": OK"), std::string::npos);
}

TEST_F(ChainEngineTest, SelectCrlNeedsTheIssuer) {
  CertContextRef sign = Cert("sign");
  CrlContextRef crl = CrlContext::FromDer(ReadFileBytes(TestPki() / "intermediate-ca.crl.der"));
  ASSERT_TRUE(sign && crl);
  std::vector<CrlContextRef> crls = {crl};
  // A null issuer makes SelectCrl return its default kNoCrl before looking at any CRL.
  EXPECT_EQ(SelectCrl(*sign, nullptr, crls, std::time(nullptr)).verdict, CrlVerdict::kNoCrl);
  // The root's CRL has the wrong issuer name for an intermediate's certificate.
  CertContextRef root = Cert("root-ca");
  std::vector<CrlContextRef> root_crls = {
      CrlContext::FromDer(ReadFileBytes(TestPki() / "root-ca.crl.der"))};
  EXPECT_EQ(SelectCrl(*sign, root.get(), root_crls, std::time(nullptr)).verdict,
            CrlVerdict::kNoCrl);
  // With the real issuer, the intermediate's CRL covers, is fresh and verifies. It does not list
  // "sign", so the verdict is kGood and that CRL is returned.
  CrlSelection sel = SelectCrl(*sign, Cert("intermediate-ca").get(), crls, std::time(nullptr));
  EXPECT_EQ(sel.verdict, CrlVerdict::kGood);
  EXPECT_EQ(sel.crl, crl);
}

TEST_F(ChainEngineTest, NoCertificateIsAFailure) {
  CertChain chain;
  // Default ChainParams and a null certificate. The call must report failure rather than build an
  // empty chain.
  EXPECT_FALSE(GetCertificateChain(nullptr, ChainParams{}, &chain));
}

}  // namespace
}  // namespace platform::crypt
