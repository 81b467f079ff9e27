// The engine's chain check: message numbers and infos of the chain's status, revocation
// settled by CRLs from CrlStorePem and the system stores, and VerifyCertificateChain's order.
#include <gtest/gtest.h>

#include <string>

#include "crypto/engine/vd_enums.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/validation/chain_check.h"
#include "crypto/validation/crl_lookup.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using crypt_testing::TestPki;
using platform::crypt::AddDisposition;
using platform::crypt::CertContext;
using platform::crypt::CertStore;
using testing_support::ReadFileBytes;

// Loads a fixture certificate by name from the test PKI folder; for example "sign" reads
// sign.cert.der.
CertContextRef Cert(const std::string& name) {
  return CertContext::FromDer(ReadFileBytes(TestPki() / (name + ".cert.der")));
}

// Adds the certificate to the named system store of the current user state. An ASSERT inside a
// void helper ends only the helper, so the calling test carries on after a failure here.
void Put(const char* store, const std::string& name) {
  ASSERT_TRUE(CertStore::OpenSystem(store)->AddCertificate(
      ReadFileBytes(TestPki() / (name + ".cert.der")), AddDisposition::kAlways));
}

// Calling TestPki before reading the clock keeps the returned time no earlier than the fixture's
// revocation date.
FILETIME NowAfterPki() {
  TestPki();  // the fixture's revocation is dated when it is made
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return now;
}

// Each test starts with the thread's last error clear: a certificate that is not there is
// reported with it, and the calls of an earlier test in this process leave it set.
class ChainCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLastError(0); }
};

// Runs CheckCertificateChain in mode 0 over a table. Which stores hold the root and the
// intermediate, the CfgVerify bits and where a CRL sits together decide the number and whether
// info is nonzero.
TEST_F(ChainCheckTest, NumbersByStatusAndRevocation) {
  // Example row: revocation asked with no CRL anywhere reaches the unknown-status branch. The
  // search finds nothing, so the number stays 1008 with info set. The same row with the
  // intermediate's CRL in memoryStore ends at 0.
  struct Row {
    const char* comment;
    const char* cert;
    // When root_in_root is false the root goes into CA instead of Root; that is how the row
    // expecting 1007 is made.
    bool intermediate_in_ca;
    bool root_in_root;
    LONG verify;               // CfgVerify
    const char* pem_crl;       // CrlStorePem text, or null
    const char* ca_store_crl;  // CRL put into "CA", or null
    LONG number;
    bool info_set;
  } rows[] = {
      {"good chain, no revocation asked", "sign", true, true, vdVerifyCertChain, nullptr, nullptr,
       0, false},
      {"root only among intermediates", "sign", true, false, vdVerifyCertChain, nullptr, nullptr,
       1007, true},
      // A chain of one certificate has no issuer to match: no info bit.
      {"no intermediate: partial chain", "sign", false, true, vdVerifyCertChain, nullptr, nullptr,
       1010, false},
      {"expired certificate", "expired", true, true, vdVerifyCertChain, nullptr, nullptr, 1002,
       true},
      {"revocation asked, no CRL anywhere", "sign", true, true, vdVerifyCertChainAndRevocation,
       nullptr, nullptr, 1008, true},
      {"clean CRL from CrlStorePem settles it", "sign", true, true,
       vdVerifyCertChainAndRevocation, "intermediate-ca.crl.pem", nullptr, 0, false},
      {"CrlStorePem CRL lists the certificate", "revoked", true, true,
       vdVerifyCertChainAndRevocation, "intermediate-ca.crl.pem", nullptr, 1004, true},
      {"CRL in CA: the chain engine settles it", "sign", true, true,
       vdVerifyCertChainAndRevocation, nullptr, "intermediate-ca.crl.der", 0, false},
      {"CRL in CA revokes", "revoked", true, true, vdVerifyCertChainAndRevocation, nullptr,
       "intermediate-ca.crl.der", 1004, true},
      {"partial chain is not turned into 0 by a CRL", "sign", false, true,
       vdVerifyCertChainAndRevocation, "intermediate-ca.crl.pem", nullptr, 1008, false},
      {"the root's CRL does not speak for an end certificate", "sign", true, true,
       vdVerifyCertChainAndRevocation, "root-ca.crl.pem", nullptr, 1008, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Each row builds its stores afresh inside its own user state, so certificates and CRLs added
    // for one row are gone by the next.
    testing_support::ScopedUserState user;
    if (row.root_in_root) Put(platform::crypt::kStoreRoot, "root-ca");
    if (!row.root_in_root) Put(platform::crypt::kStoreCa, "root-ca");
    if (row.intermediate_in_ca) Put(platform::crypt::kStoreCa, "intermediate-ca");
    if (row.ca_store_crl != nullptr) {
      // The root's CRL covers the intermediate, so the whole chain's revocation is known.
      for (const char* f : {row.ca_store_crl, "root-ca.crl.der"}) {
        ASSERT_TRUE(CertStore::OpenSystem(platform::crypt::kStoreCa)
                        ->AddCrl(ReadFileBytes(TestPki() / f), AddDisposition::kAlways));
      }
    }
    CCryptoContext engine;
    engine.CfgVerify = row.verify;
    engine.validationTime = NowAfterPki();
    // The CRL goes into a fresh memoryStore, the caller's store that the CRL search reads first.
    if (row.pem_crl != nullptr) {
      engine.memoryStore = CertStore::OpenMemory();
      std::vector<BYTE> der = ReadFileBytes(TestPki() / row.pem_crl);
      // The PEM file's DER twin sits beside it.
      std::string der_name = row.pem_crl;
      // Replaces the last four characters, ".pem", with ".der", so "intermediate-ca.crl.pem"
      // becomes "intermediate-ca.crl.der". Every pem_crl must end in a four-character extension.
      der_name.replace(der_name.size() - 4, 4, ".der");
      ASSERT_TRUE(engine.memoryStore->AddCrl(ReadFileBytes(TestPki() / der_name),
                                             AddDisposition::kAlways));
    }
    // Starting info at -1 means a row expecting info 0 passes only if the call actually writes it.
    LONG info = -1;
    platform::crypt::CertChain chain;
    CrlContextRef crl;
    EXPECT_EQ(vardec::validation::CheckCertificateChain(engine, Cert(row.cert), &info, 0, 0, &chain,
                                                        &crl),
              row.number);
    EXPECT_EQ(info != 0, row.info_set) << info;
    // Failing rows return their built chain too; only a failed build leaves it empty.
    EXPECT_FALSE(chain.certs.empty());
  }
}

// Checks FindCrlInStore's outcomes directly: a null certificate or null time gives 6, and a search
// with nothing to find gives 4006. A store holding the intermediate's CRL gives 0 for the good
// certificate and 1004 for the revoked one.
TEST_F(ChainCheckTest, SignedCrlSearchRules) {
  testing_support::ScopedUserState user;
  CCryptoContext engine;
  FILETIME now = NowAfterPki();
  CertContextRef sign = Cert("sign");
  CertContextRef inter = Cert("intermediate-ca");
  CrlContextRef crl;
  EXPECT_EQ(vardec::validation::FindCrlInStore(engine, nullptr, nullptr, &now, inter.get(), &crl),
            6);
  EXPECT_EQ(vardec::validation::FindCrlInStore(engine, sign, nullptr, nullptr, inter.get(), &crl),
            6);
  // No store is passed, the engine has none and the user state is empty, so the search finds
  // nothing.
  EXPECT_EQ(vardec::validation::FindCrlInStore(engine, sign, nullptr, &now, inter.get(), &crl),
            4006);
  CertStoreRef store = CertStore::OpenMemory();
  ASSERT_TRUE(store->AddCrl(ReadFileBytes(TestPki() / "intermediate-ca.crl.der"),
                            AddDisposition::kAlways));
  EXPECT_EQ(vardec::validation::FindCrlInStore(engine, sign, store, &now, inter.get(), &crl), 0);
  EXPECT_TRUE(crl != nullptr);
  EXPECT_EQ(
      vardec::validation::FindCrlInStore(engine, Cert("revoked"), store, &now, inter.get(), &crl),
      1004);
  // Without the issuer's key no CRL counts.
  EXPECT_EQ(vardec::validation::FindCrlInStore(engine, sign, store, &now, nullptr, &crl), 4006);
  // A time outside the certificate's validity is refused before any search.
  engine.memoryStore = store;
  // The expired certificate gives 1002 even though memoryStore now holds the intermediate's CRL.
  EXPECT_EQ(
      vardec::validation::CheckCrlForCert(engine, Cert("expired"), 0, 0, &now, inter.get(), &crl),
      1002);
  EXPECT_EQ(vardec::validation::CheckCrlForCert(engine, sign, 0, 0, &now, inter.get(), &crl), 0);
  // A null certificate gives 6 here as well, as in FindCrlInStore.
  EXPECT_EQ(vardec::validation::CheckCrlForCert(engine, nullptr, 0, 0, &now, inter.get(), &crl), 6);
}

// After the caller's CRLs (memoryStore) the search reads the user's "CA" store.
TEST_F(ChainCheckTest, CrlSearchReadsTheCaStoreAfterMemoryStore) {
  testing_support::ScopedUserState user;
  CCryptoContext engine;
  FILETIME now = NowAfterPki();
  CertContextRef inter = Cert("intermediate-ca");
  const struct {
    const char* what;
    const char* cert;
    bool crl_in_ca;
    const char* memory_crl;  // a CRL in memoryStore, or null
    LONG number;
  } kCases[] = {
      {"no CRL anywhere", "revoked", false, nullptr, 4006},
      {"revoked by the CRL in CA", "revoked", true, nullptr, 1004},
      {"good by the CRL in CA", "sign", true, nullptr, 0},
      // The root's CRL does not cover the certificate: the search goes on to "CA".
      {"memoryStore's CRL is not usable", "revoked", true, "root-ca.crl.der", 1004},
      {"memoryStore's CRL answers", "revoked", false, "intermediate-ca.crl.der", 1004},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    // A nested user state per row empties the CA store again, so a CRL added for one row cannot
    // answer the next.
    testing_support::ScopedUserState state;
    if (row.crl_in_ca) {
      ASSERT_TRUE(CertStore::OpenSystem(platform::crypt::kStoreCa)
                      ->AddCrl(ReadFileBytes(TestPki() / "intermediate-ca.crl.der"),
                               AddDisposition::kAlways));
    }
    // All rows share one engine, so memoryStore is cleared each time; otherwise an earlier row's
    // CRL would remain.
    engine.memoryStore = nullptr;
    if (row.memory_crl != nullptr) {
      engine.memoryStore = CertStore::OpenMemory();
      ASSERT_TRUE(engine.memoryStore->AddCrl(ReadFileBytes(TestPki() / row.memory_crl),
                                             AddDisposition::kAlways));
    }
    CrlContextRef crl;
    EXPECT_EQ(
        vardec::validation::CheckCrlForCert(engine, Cert(row.cert), 0, 0, &now, inter.get(), &crl),
        row.number);
    // A CRL comes back exactly when the number is not 4006, including the 1004 rows.
    EXPECT_EQ(crl != nullptr, row.number != 4006);
  }
}

// Checks that VerifyCertificateChain reports the first missing or failing certificate in role
// order and keeps that number in lastError.
TEST_F(ChainCheckTest, VerifyCertificateChainOrder) {
  testing_support::ScopedUserState user;
  Put(platform::crypt::kStoreRoot, "root-ca");
  Put(platform::crypt::kStoreCa, "intermediate-ca");
  CCryptoContext engine;
  // With no role bit at all the answer is 1028, and the same number is stored in lastError.
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(engine, 0), 1028);
  EXPECT_EQ(engine.lastError.GetNumber(), 1028);
  // signatureSlots[0] has no signing certificate yet, so the missing number 3011 comes before any
  // chain is built.
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(engine, vdCertSenderSignature), 3011);
  engine.signatureSlots[0].signingCert = Cert("sign");
  // A passing call leaves lastError at 0, because it is cleared at the start and nothing sets it
  // afterwards.
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(engine, vdCertSenderSignature), 0);
  EXPECT_EQ(engine.lastError.GetNumber(), 0);
  // The signature certificate passes first, then the missing key-exchange one is reported.
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(
                engine, vdCertSenderSignature | vdCertSenderKeyExchange),
            3012);
  // An expired key-exchange certificate fails its chain with 1002 and a nonzero info, and both are
  // kept in lastError.
  engine.senderKeyExchangeCert = Cert("expired");
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(engine, vdCertSenderKeyExchange), 1002);
  EXPECT_EQ(engine.lastError.GetNumber(), 1002);
  EXPECT_NE(engine.lastError.GetInfo(), 0);
  engine.signatureSlots[0].signingCert = Cert("expired");
  // Only the receiver bit is asked, so the expired signing certificate is never checked. With no
  // receiver certificate the answer is 3013.
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(engine, vdCertReceiverKeyExchange), 3013);
}

}  // namespace
