// Selection and viewing through the dialog seam (answered by the scripted responder, or with no
// dialog support at all), their titles and prompts, and the lookups by issuer and serial number.
#include <gtest/gtest.h>

#include "crypto/certs/cert_codec.h"
#include "crypto/certs/cert_dialogs.h"
#include "crypto/certs/cert_roles.h"
#include "crypto/certs/cert_selection.h"
#include "crypto/certs/default_certs.h"
#include "crypto/certs/pem_store.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using crypt_testing::TestPki;
using platform::crypt::AddDisposition;
using platform::crypt::KeyLink;
using testing_support::ReadFileBytes;
using vardec::certs::SelectCertificateChoice;
using vardec::certs::SelectCertificateDetails;
using vardec::certs::ViewCertificateDetails;

std::string Utf8(const std::u16string& s) { return platform::text::Utf16ToUtf8(s); }

// Reads a DER file from the test PKI directory and returns its Base64 encoding as UTF-16, the form
// that ShowCertPem and the Pem members take.
std::u16string PemOf(const char* der_file) {
  std::string text;
  vardec::certs::EncodeCertBase64(ReadFileBytes(TestPki() / der_file), &text);
  return platform::text::Utf8ToUtf16(text);
}

// Reports whether the user's certificate settings key holds a value of this name, and a key that
// cannot be opened counts as no value. Passing null type and data pointers with a size asks only
// whether the value exists, so its contents are never read.
bool RegistryHas(const char* name) {
  platform::RegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Trelvik\\Nodrim\\Certs", 0, KEY_READ,
                    key.put()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  return RegQueryValueExA(key.get(), name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

// Each test starts with the same four certificates in the personal store, and only the linked ones
// carry a private-key link, which the tests show selection and the key-exchange lookups depend on.
// state_ is declared before engine_, so it is built first and torn down last.
class CertSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    // The personal store: sign (linked), expired (linked), encrypt (no link), tls (linked).
    const struct {
      const char* file;
      bool linked;
    } kMy[] = {{"sign.cert.der", true},
               {"expired.cert.der", true},
               {"encrypt.cert.der", false},
               {"tls.cert.der", true}};
    for (const auto& row : kMy) {
      CertContextRef cert;
      // cert receives the store's own context, so the key link below is set on the certificate the
      // store keeps.
      ASSERT_TRUE(engine_.OpenMyStore()->AddCertificate(ReadFileBytes(TestPki() / row.file),
                                                        AddDisposition::kAlways, &cert));
      if (row.linked) {
        ASSERT_TRUE(engine_.OpenMyStore()->SetKeyLink(*cert, KeyLink{"p", "key-1", 0, 1, {}}));
      }
    }
  }

  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
};

TEST_F(CertSelectionTest, SelectionOffersOnlyUsableCertificatesUnderTheRightTitle) {
  // Three slots with index 1 make the caption and prompt carry the number 2 (index + 1), and the
  // choice is saved under the name SenderSignature1.
  ASSERT_EQ(engine_.SetCfgCertSenderSignatureNumber(3), 0);
  ASSERT_EQ(engine_.SetCfgCertSenderSignatureIdx(1), 0);
  platform::ui::ScriptedDialogs dialogs;
  // The scripted answer picks position 1 among the certificates offered, which after filtering is
  // tls, not the third certificate added.
  dialogs.Queue({IDOK, u"", SelectCertificateChoice{1}});
  ASSERT_EQ(vardec::certs::SetDefaultCertSenderSignature(engine_), 0);
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, vardec::certs::kSelectCertificateDialog);
  EXPECT_EQ(Utf8(requests[0].caption), "Implicitní podepisovací certifikát odesílatele č. 2");
  EXPECT_EQ(Utf8(requests[0].text), "Vyberte certifikát, kterým budete podepisovat č. 2.");
  const auto& offered = std::any_cast<const SelectCertificateDetails&>(requests[0].details);
  EXPECT_EQ(offered.hidden_columns, 28u);
  // Neither the expired nor the unlinked certificate is offered.
  ASSERT_EQ(offered.certificates.size(), 2u);
  EXPECT_EQ(offered.certificates[0]->der(), ReadFileBytes(TestPki() / "sign.cert.der"));
  EXPECT_EQ(offered.certificates[1]->der(), ReadFileBytes(TestPki() / "tls.cert.der"));
  // Choosing writes the default to the registry, and LoadDefaultCert reads the same choice back.
  EXPECT_TRUE(RegistryHas("SenderSignature1"));
  LONG number = -1;
  CertContextRef saved = vardec::certs::LoadDefaultCert(engine_, &number, 33, 1);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->der(), ReadFileBytes(TestPki() / "tls.cert.der"));

  // One slot: the plain title. The authentication role counts slots, not receivers.
  const struct {
    const char* what;
    LONG slots;
    LONG receivers;
    LONG (*member)(CCryptoContext&);
    const char* title;
  } kTitles[] = {
      {"signing, one slot", 1, 3, &vardec::certs::SetDefaultCertSenderSignature,
       "Implicitní podepisovací certifikát odesílatele"},
      {"authentication, one slot, several receivers", 1, 3,
       &vardec::certs::SetDefaultCertSenderAuthentication,
       "Implicitní autentizační certifikát odesílatele"},
      {"authentication, two slots", 2, 1, &vardec::certs::SetAuthenticationCert,
       "Implicitní autentizační certifikát odesílatele č. 1"},
      {"receiver, two receivers", 1, 2, &vardec::certs::SetDefaultCertReceiverKeyExchange,
       "Implicitní šifrovací certifikát příjemce č. 1"},
      {"time-stamping authority", 2, 2, &vardec::certs::SetCertTsa, "Certifikát časové autority"},
  };
  // Each pass changes the slot and receiver counts, cancels the dialog and checks only its
  // caption. One slot drops the number, two receivers add č. 1 for the receiver role, and the
  // time-stamping authority is not numbered even with two slots.
  for (const auto& row : kTitles) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(engine_.SetCfgCertSenderSignatureNumber(row.slots), 0);
    ASSERT_EQ(engine_.SetCfgCertReceiverKeyExchangeNumber(row.receivers), 0);
    // Each pass gets a fresh responder, so Requests holds only this pass's single dialog.
    platform::ui::ScriptedDialogs cancel({IDCANCEL, u"", {}});
    row.member(engine_);
    const auto asked = cancel.Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Utf8(asked[0].caption), row.title);
  }
}

TEST_F(CertSelectionTest, CancelOrNoDialogSupportGivesTheNotSetNumber) {
  {
    platform::ui::ScriptedDialogs dialogs({IDCANCEL, u"", {}});
    EXPECT_EQ(vardec::certs::SetDefaultCertSenderKeyExchange(engine_), 3025);
  }
  // Without a responder or windowing library nothing can be shown.
  EXPECT_EQ(vardec::certs::SetDefaultCertSenderKeyExchange(engine_), 3025);
  // The failure number is also left in LastErrorNumber, and no registry value is written.
  EXPECT_EQ(engine_.LastErrorNumber(), 3025);
  EXPECT_FALSE(RegistryHas("SenderKeyExchange"));
  // An answer that names no offered certificate chooses nothing.
  platform::ui::ScriptedDialogs dialogs({IDOK, u"", SelectCertificateChoice{99}});
  EXPECT_EQ(vardec::certs::SetDefaultCertSenderSignature(engine_), 3024);
  CertContextRef out;
  // The dialog refuses a null store, and it refuses role 8 even with the personal store.
  EXPECT_FALSE(vardec::certs::SelectCertificateDlg(engine_, nullptr, &out, 1, 0));
  EXPECT_FALSE(vardec::certs::SelectCertificateDlg(engine_, engine_.OpenMyStore(), &out, 8, 0));
}

TEST_F(CertSelectionTest, ViewNumbersAndTitles) {
  const std::u16string sign = PemOf("sign.cert.der");
  // No dialog support: 9 for a certificate; before that, the numbers of a text that gives none.
  const struct {
    const char* what;
    std::u16string text;
    LONG number;
  } kPem[] = {
      {"empty", u"", 30},
      // It becomes the code page's default character, which the decoder judges.
      {"a character the ANSI code page lacks", u"MII\u65e5", 3},
      {"nothing decodes", u"!!!", 3},
      {"no certificate", u"AAECAwQF", 1028},
      {"a certificate, no dialog support", sign, 9},
      // Words around the armour in a script the code page lacks are not read.
      {"a Cyrillic line around a certificate", u"\u0436\r\n" + sign + u"\U0001F512", 9},
  };
  // Each text is checked both for the returned number and for the same number left in
  // LastErrorNumber.
  for (const auto& row : kPem) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(vardec::certs::ShowCertPem(engine_, row.text), row.number);
    EXPECT_EQ(engine_.LastErrorNumber(), row.number);
  }
  // With no last certificate set for a role, each Show member gives its own number: 3011 for the
  // sender signature, 3030 for the time-stamp signature and 3013 for the receiver key exchange.
  EXPECT_EQ(vardec::certs::ShowLastCertSenderSignature(engine_), 3011);
  EXPECT_EQ(vardec::certs::ShowLastCertTimeStampSignature(engine_), 3030);
  EXPECT_EQ(vardec::certs::ShowLastCertReceiverKeyExchange(engine_), 3013);

  // From here on a responder answers OK, so a decoded certificate is actually shown.
  platform::ui::ScriptedDialogs dialogs({IDOK, u"", {}});
  // Nothing stored: nothing shown.
  EXPECT_EQ(vardec::certs::ShowDefaultCertSenderSignature(engine_), 3024);
  EXPECT_TRUE(dialogs.Requests().empty());
  // The ShowCert setting is passed unchanged as the view dialog's flags, as the 5 checked below
  // shows.
  ASSERT_EQ(engine_.SetCfgShowCert(5), 0);
  EXPECT_EQ(vardec::certs::ShowCertPem(engine_, sign), 0);
  const auto shown = dialogs.Requests();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, vardec::certs::kViewCertificateDialog);
  EXPECT_TRUE(shown[0].caption.empty());  // role 0: the dialog's own title
  const auto& view = std::any_cast<const ViewCertificateDetails&>(shown[0].details);
  EXPECT_EQ(view.flags, 5);
  EXPECT_EQ(view.certificate->der(), ReadFileBytes(TestPki() / "sign.cert.der"));

  // With several slots, a time-stamp signer is titled with its number (index + 1).
  ASSERT_EQ(engine_.SetCfgCertSenderSignatureNumber(2), 0);
  CertContextRef cert = engine_.OpenMyStore()->Certificates()[0];
  // Index 1 with two slots puts the number 2 in the time-stamp title, while the sender
  // key-exchange title stays unnumbered for the same index.
  EXPECT_EQ(vardec::certs::ViewCertificateDlg(engine_, cert, vdCertTimeStampSignature, 1), 0);
  EXPECT_EQ(vardec::certs::ViewCertificateDlg(engine_, cert, vdCertSenderKeyExchange, 1), 0);
  const auto requests = dialogs.Requests();
  // Three requests: the PEM view above and the two views here.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Utf8(requests[1].caption), "Podpisový certifikát časového razítka č. 2");
  EXPECT_EQ(Utf8(requests[2].caption), "Šifrovací certifikát odesílatele");
}

TEST_F(CertSelectionTest, FindByIssuerAndSerialNumber) {
  const std::u16string issuer = u"C=CZ, O=Zkušební s.r.o., CN=Zkušební vydávající CA";
  // The serial 3001 of sign, typed in several ways.
  for (const char16_t* serial : {u"3001", u"30 01", u"30:01", u"0x3001"}) {
    SCOPED_TRACE(Utf8(serial));
    EXPECT_EQ(vardec::certs::SetLastCertSenderSignatureForIssuerAndSN(engine_, issuer, serial), 0);
    ASSERT_TRUE(engine_.CurrentSlot().signingCert);
    EXPECT_EQ(engine_.CurrentSlot().signingCert->der(), ReadFileBytes(TestPki() / "sign.cert.der"));
  }
  // Roles are passed as raw numbers 1, 2, 4 and 8. Serial 3002 is found in the personal store for
  // a receiver but fails for key exchange because it has no key, 3005 is in no store yet, and 3006
  // is expired. An issuer that does not parse as a name gives 34, one the code page cannot hold
  // gives 1, and role 8 is refused with 6.
  const struct {
    const char* what;
    DWORD role;
    std::u16string issuer, serial;
    LONG number;
  } kRows[] = {
      {"no serial", 1, issuer, u"", 30},
      {"no issuer", 4, u"", u"3001", 30},
      {"an issuer that is no name", 1, u"Zkušební CA", u"3001", 34},
      {"an issuer the ANSI code page cannot hold", 1, u"CN=\u65e5", u"3001", 1},
      {"signing, not in the personal store", 1, issuer, u"3005", 3001},
      {"signing, expired", 1, issuer, u"3006", 3002},
      {"key exchange without a key", 2, issuer, u"3002", 3004},
      {"receiver in no store", 4, issuer, u"3005", 3029},
      {"receiver expired", 4, issuer, u"3006", 3005},
      {"receiver in the personal store", 4, issuer, u"3002", 0},
      {"time-stamp role", 8, issuer, u"3001", 6},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(vardec::certs::FindCertByIssuerAndSN(engine_, row.issuer, row.serial, row.role),
              row.number);
    EXPECT_EQ(engine_.LastErrorNumber(), row.number);
  }
  EXPECT_FALSE(engine_.CurrentSlot().signingCert);  // the failed lookup left it empty
  // A receiver found only in the memory store filled by CertStorePem.
  EXPECT_EQ(vardec::certs::SetLastCertReceiverKeyExchangeForIssuerAndSN(engine_, issuer, u"3005"),
            3029);
  // The Base64 body is wrapped in BEGIN and END lines before it is given to SetCertStorePem.
  std::u16string revoked = u"-----BEGIN CERTIFICATE-----\r\n" + PemOf("revoked.cert.der") +
                           u"-----END CERTIFICATE-----\r\n";
  ASSERT_EQ(vardec::certs::SetCertStorePem(engine_, revoked), 0);
  // The same serial, now typed with a space, is found in the memory store even though the
  // certificate is revoked, and it fills the first receiver entry.
  EXPECT_EQ(vardec::certs::SetLastCertReceiverKeyExchangeForIssuerAndSN(engine_, issuer, u"30 05"),
            0);
  ASSERT_TRUE(engine_.receiverCerts[0]);
  EXPECT_EQ(engine_.receiverCerts[0]->der(), ReadFileBytes(TestPki() / "revoked.cert.der"));
}

TEST_F(CertSelectionTest, LastCertPemPuts) {
  // PEM text of a certificate already in the personal store resolves to the store's copy, which
  // carries the key link set in SetUp.
  EXPECT_EQ(vardec::certs::SetLastCertSenderSignaturePem(engine_, PemOf("sign.cert.der")), 0);
  ASSERT_TRUE(engine_.CurrentSlot().signingCert);
  EXPECT_TRUE(engine_.CurrentSlot().signingCert->key_link());  // the store's copy
  // encrypt has no key link, so the sender key-exchange put fails with 3004 and leaves that
  // certificate empty.
  EXPECT_EQ(vardec::certs::SetLastCertSenderKeyExchangePem(engine_, PemOf("encrypt.cert.der")),
            3004);
  EXPECT_FALSE(engine_.senderKeyExchangeCert);
  // A receiver certificate needs no key, so the put succeeds and adds it to the address-book
  // store, which afterwards holds exactly one certificate.
  EXPECT_EQ(vardec::certs::SetLastCertReceiverKeyExchangePem(engine_, PemOf("revoked.cert.der")),
            0);
  EXPECT_EQ(engine_.OpenAddressBookStore()->Certificates().size(), 1u);
  // Empty text gives 30, and the signing certificate set above is empty afterwards.
  EXPECT_EQ(vardec::certs::SetLastCertSenderSignaturePem(engine_, u""), 30);
  EXPECT_FALSE(engine_.CurrentSlot().signingCert);
}

}  // namespace
