// Default certificates by role in a redirected registry, the lookup of a given certificate in
// its role's store, and the DefaultCert...Pem properties.
#include <gtest/gtest.h>

#include "crypto/certs/cert_codec.h"
#include "crypto/certs/cert_roles.h"
#include "crypto/certs/default_certs.h"
#include "crypto/certs/testing/cert_test_support.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using crypt_testing::TestPki;
using platform::crypt::AddDisposition;
using platform::crypt::KeyLink;
using testing_support::ReadFileBytes;

std::u16string PemOf(const std::vector<BYTE>& der) {
  std::string text;
  vardec::certs::EncodeCertBase64(der, &text);
  return platform::text::Utf8ToUtf16(text);
}

// RegistryValue: the bytes of value `name` under the defaults key; empty when missing.
std::vector<BYTE> RegistryValue(const char* name) {
  platform::RegKey key;
  // Reads the same user hive that the code under test writes; a missing key or value gives an
  // empty vector, which the tests take to mean that nothing was saved.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Trelvik\\Nodrim\\Certs", 0, KEY_READ,
                    key.put()) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0;
  DWORD size = 0;
  // A first query with no buffer only asks for the size, so the second call can read the whole
  // value.
  if (RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  std::vector<BYTE> out(size);
  RegQueryValueExA(key.get(), name, nullptr, &type, out.data(), &size);
  // SaveDefaultCert writes every default as REG_BINARY, so any other type here means the value
  // came from somewhere else.
  EXPECT_EQ(type, REG_BINARY);
  return out;
}

class DefaultCertTest : public testing::Test {
 protected:
  // Every test starts with the signing certificate in the personal store, linked to a key, so that
  // the signing rows below can pass the role's usability check.
  void SetUp() override {
    sign_ = ReadFileBytes(TestPki() / "sign.cert.der");
    // The signing certificate with a key link in the personal store.
    CertContextRef added;
    ASSERT_TRUE(my()->AddCertificate(sign_, AddDisposition::kAlways, &added));
    ASSERT_TRUE(my()->SetKeyLink(*added, KeyLink{"provider", "key-1", 0, 1, {}}));
  }
  CertStoreRef my() { return engine_.OpenMyStore(); }

  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
  std::vector<BYTE> sign_;
};

// The slot settings make each indexed value name end in the index 1; the final check confirms that
// index 0 was never written.
TEST_F(DefaultCertTest, SavedAndLoadedByRoleUnderTheirValueNames) {
  ASSERT_EQ(engine_.SetCfgCertSenderSignatureNumber(2), 0);
  ASSERT_EQ(engine_.SetCfgCertSenderSignatureIdx(1), 0);
  const struct {
    const char* what;
    LONG (*put)(CCryptoContext&, std::u16string_view);
    LONG (*get)(CCryptoContext&, std::u16string*);
    const char* value;
  } kRows[] = {
      {"signing, slot index 1", &vardec::certs::SetDefaultCertSenderSignaturePem,
       &vardec::certs::GetDefaultCertSenderSignaturePem, "SenderSignature1"},
      {"key exchange, never indexed", &vardec::certs::SetDefaultCertSenderKeyExchangePem,
       &vardec::certs::GetDefaultCertSenderKeyExchangePem, "SenderKeyExchange"},
      {"authentication counts slots", &vardec::certs::SetDefaultCertSenderAuthenticationPem,
       &vardec::certs::GetDefaultCertSenderAuthenticationPem, "SenderAuthentication1"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    // Each property must round-trip: the registry holds exactly the certificate's DER bytes, and
    // the getter gives back the same Base64 text the setter took.
    ASSERT_EQ(row.put(engine_, PemOf(sign_)), 0);
    EXPECT_EQ(RegistryValue(row.value), sign_);
    std::u16string text;
    ASSERT_EQ(row.get(engine_, &text), 0);
    EXPECT_EQ(text, PemOf(sign_));
  }
  EXPECT_TRUE(RegistryValue("SenderSignature0").empty());
}

TEST_F(DefaultCertTest, MissingDefaultsAndRefusedRoles) {
  const struct {
    DWORD role;
    LONG number;
  } kRows[] = {{33, 3024}, {34, 3025}, {36, 3026}, {48, 3014}, {64, 3031},
               {1, 6},     {8, 6},     {40, 6},    {96, 6}};
  // With no value written, each row's number is what LoadDefaultCert reports. Rows expecting 6 are
  // refused before any registry read and skip the property check. The others must pass the same
  // number through GetDefaultCertPem and leave the text empty.
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.role);
    LONG number = -1;
    EXPECT_FALSE(vardec::certs::LoadDefaultCert(engine_, &number, row.role, 0));
    EXPECT_EQ(number, row.number);
    std::u16string text;
    if (row.number != 6) {
      EXPECT_EQ(vardec::certs::GetDefaultCertPem(engine_, &text, row.role, 0), row.number);
      EXPECT_TRUE(text.empty());
    }
  }
  // Both calls give kNoDefaultCertSaved: the first has no certificate, and the second has a real
  // certificate but a role with no default value.
  EXPECT_EQ(vardec::certs::SaveDefaultCert(engine_, nullptr, 33, 0), 1);
  EXPECT_EQ(vardec::certs::SaveDefaultCert(engine_, engine_.OpenMyStore()->Certificates()[0], 8, 0),
            1);
}

TEST_F(DefaultCertTest, SigningDefaultsThatCannotServe) {
  const struct {
    const char* what;
    const char* file;
    bool in_store;
    bool linked;
    LONG number;
  } kRows[] = {
      {"usable", "sign.cert.der", true, true, 0},
      {"no longer in the personal store", "tls.cert.der", false, true, 3001},
      {"its validity ended", "expired.cert.der", true, true, 3002},
      {"no private-key link", "encrypt.cert.der", true, false, 3002},
  };
  // Each row saves a certificate as the signing default and then loads it back. Rows run in order
  // on one fixture, so each save replaces the previous row's value under the same name.
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    CertContextRef cert;
    // kUseExisting reuses the copy SetUp already added for the signing certificate.
    ASSERT_TRUE(my()->AddCertificate(ReadFileBytes(TestPki() / row.file),
                                     AddDisposition::kUseExisting, &cert));
    if (row.linked) {
      // SetKeyLink hands back the linked copy, and that copy is the one saved.
      ASSERT_TRUE(my()->SetKeyLink(*cert, KeyLink{"p", "key-2", 0, 1, {}}, &cert));
    }
    ASSERT_EQ(vardec::certs::SaveDefaultCert(engine_, cert, vdCertSenderSignature, 0), 0);
    if (!row.in_store) {
      ASSERT_TRUE(my()->DeleteCertificate(*cert));
    }
    LONG number = -1;
    // The certificate is saved with the plain role but loaded through the default flag;
    // SaveDefaultCert strips the flag either way.
    CertContextRef loaded = vardec::certs::LoadDefaultCert(engine_, &number, 33, 0);
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(static_cast<bool>(loaded), row.number == 0);
    if (loaded) {
      // CertFromDer returns the store's own copy found by FindIdentical, not the parsed registry
      // bytes, so the key link set above is present.
      EXPECT_TRUE(loaded->key_link());  // the store's copy, with its key link
    }
  }
}

TEST_F(DefaultCertTest, ReceiversAreTakenIntoTheAddressBook) {
  const auto encrypt = ReadFileBytes(TestPki() / "encrypt.cert.der");
  const auto expired = ReadFileBytes(TestPki() / "expired.cert.der");
  // Setting a receiver default also places the certificate in the address book, because
  // CertFromDer adds any usable receiver that is missing there.
  ASSERT_EQ(vardec::certs::SetDefaultCertReceiverKeyExchangePem(engine_, PemOf(encrypt)), 0);
  auto book = engine_.OpenAddressBookStore()->Certificates();
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0]->der(), encrypt);
  EXPECT_EQ(RegistryValue("ReceiverKeyExchange0"), encrypt);

  LONG number = -1;
  // The expired certificate, not yet in the address book, fails the receiver usability check and
  // is not added.
  EXPECT_FALSE(vardec::certs::CertFromDer(engine_, expired.data(),
                                          static_cast<DWORD>(expired.size()), &number, 4));
  EXPECT_EQ(number, 3005);
  // Once in the address book, an expired receiver is used as it is.
  ASSERT_TRUE(engine_.OpenAddressBookStore()->AddCertificate(expired, AddDisposition::kAlways));
  EXPECT_TRUE(vardec::certs::CertFromDer(engine_, expired.data(),
                                         static_cast<DWORD>(expired.size()), &number, 4));
  EXPECT_EQ(number, 0);
  // A role outside those CertFromDer serves gives no certificate, even for one it accepts as a
  // receiver.
  EXPECT_FALSE(vardec::certs::CertFromDer(engine_, expired.data(),
                                          static_cast<DWORD>(expired.size()), &number, 8));
  EXPECT_EQ(number, 6);
}

TEST_F(DefaultCertTest, TextsThatGiveNoCertificateLeaveTheRegistry) {
  const struct {
    const char* what;
    std::u16string text;
    LONG number;
  } kRows[] = {
      {"empty", u"", 30},
      {"nothing decodes", u"!!!", 3},
      // It becomes the code page's default character, which is no Base64.
      {"only a character the ANSI code page lacks", u"\u65e5", 3},
      {"bytes that are no certificate", u"AAECAwQF", 3000},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    // The setter records its result as the engine's last error, and a failure at any stage, from
    // the text through the codec to parsing, must leave the value unwritten.
    EXPECT_EQ(vardec::certs::SetDefaultCertSenderSignaturePem(engine_, row.text), row.number);
    EXPECT_EQ(engine_.LastErrorNumber(), row.number);
    EXPECT_TRUE(RegistryValue("SenderSignature0").empty());
  }
}

}  // namespace
