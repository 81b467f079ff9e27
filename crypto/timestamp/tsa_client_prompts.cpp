// The time-stamp client's user branches: the server-certificate prompt (with the certificate as
// text) and the client certificate taken from the defaults or the user's choice.
#include "crypto/timestamp/tsa_client_prompts.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/certs/cert_selection.h"
#include "crypto/certs/default_certs.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/passphrase_prompt_texts.h"
#include "crypto/engine/vd_enums.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/private_key.h"
#include "platform/sys/last_error.h"
#include "platform/ui/server_certificate_prompt.h"
#include "platform/win_error.h"

namespace vardec::timestamp {

namespace {

using platform::ui::ServerCertificateProblem;

// Each byte becomes one UTF-16 unit, so the result matches the input only for ASCII text.
std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Returns the time as the library prints it; empty when the memory BIO cannot be made, the time is
// null or printing fails.
std::u16string TimeText(const ASN1_TIME* time) {
  platform::crypt::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || time == nullptr || ASN1_TIME_print(bio.get(), time) != 1) return {};
  char* data = nullptr;
  // The BIO's text is not null-terminated, so the returned length bounds the copy.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return Widen(std::string(data, static_cast<size_t>(length)));
}

// The SHA-256 of the DER bytes as upper-case hex pairs joined by colons: 32 digest bytes give
// 32*3-1 = 95 characters, as the test expects; empty when the digest cannot be fetched or
// computed.
std::u16string Fingerprint(const std::vector<BYTE>& der) {
  platform::crypt::EvpMdPtr sha256(
      EVP_MD_fetch(platform::crypt::LibraryContext(), "SHA256", nullptr));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!sha256 ||
      EVP_Digest(der.data(), der.size(), digest, &length, sha256.get(), nullptr) != 1)
    return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) text += u':';
    // The high nibble comes first, then the low one: a byte 0xA7 gives "A7".
    text += static_cast<char16_t>(kHex[digest[i] >> 4]);
    text += static_cast<char16_t>(kHex[digest[i] & 15]);
  }
  return text;
}

// Details: the prompt's view of the refused certificate; the texts stay empty for bytes that
// do not parse (the problem and the host are still shown).
platform::ui::ServerCertificateDetails Details(const platform::net::HttpResponse& refused,
                                               const std::string& host) {
  platform::ui::ServerCertificateDetails details;
  // Any failure other than kDate or kName is shown as an issuer problem; the client only prompts
  // for kDate, kName or kIssuer.
  switch (refused.tls_failure) {
    case platform::net::TlsFailure::kDate: details.problem = ServerCertificateProblem::kDate; break;
    case platform::net::TlsFailure::kName: details.problem = ServerCertificateProblem::kName; break;
    default: details.problem = ServerCertificateProblem::kIssuer; break;
  }
  details.host = Widen(host);
  details.certificate.assign(refused.server_certificate.begin(), refused.server_certificate.end());
  // d2i_X509 advances the pointer it is given, so a copy of the data pointer is passed rather than
  // the vector's own.
  const unsigned char* der = refused.server_certificate.data();
  platform::crypt::X509Ptr cert(
      d2i_X509(nullptr, &der, static_cast<long>(refused.server_certificate.size())));
  // Bytes that do not parse leave subject, issuer, dates and fingerprint empty, while problem,
  // host and the raw certificate are already set.
  if (!cert) return details;
  constexpr DWORD kForm = platform::crypt::CERT_X500_NAME_STR;
  details.subject = platform::crypt::NameToString(X509_get_subject_name(cert.get()), kForm)
                        .value_or(std::u16string());
  details.issuer = platform::crypt::NameToString(X509_get_issuer_name(cert.get()), kForm)
                       .value_or(std::u16string());
  details.valid_from = TimeText(X509_get0_notBefore(cert.get()));
  details.valid_to = TimeText(X509_get0_notAfter(cert.get()));
  // Hashes the copy in details.certificate, which holds the same bytes the server presented.
  details.sha256_fingerprint = Fingerprint(details.certificate);
  return details;
}

}  // namespace

LONG AskAboutServerCertificate(const platform::net::HttpResponse& refused,
                               const std::string& host, LONG unanswered) {
  // IDOK accepts, 0 means no dialog could be shown, and any other result counts as the user's
  // refusal.
  switch (platform::ui::PromptServerCertificate(nullptr, Details(refused, host))) {
    case IDOK:
      return kMsgSuccess;
    case 0:
      // Never taken for the user's answer: the platform error says no window could be shown.
      SetLastError(static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
      return unanswered;
    default:
      return kMsgCancelledByUser;
  }
}

LONG TakeClientCertificate(CCryptoContext& engine, CertContextRef* cert,
                           platform::crypt::EvpPkeyPtr* key) {
  LONG number = 0;
  // The stored default is tried first; only when none loads is the user asked to pick one from the
  // store.
  CertContextRef chosen = vardec::certs::LoadDefaultCert(
      engine, &number, vdCertSenderAuthentication + vdCertDefault, 0);
  if (!chosen) {
    if (!vardec::certs::SelectCertificateDlg(engine, engine.OpenMyStore(), &chosen,
                                             vdCertSenderAuthentication, 0))
      return kMsgDefaultSenderAuthenticationCertNotSet;
    // Clears any platform error left by the failed default lookup or the dialog before the choice
    // is saved.
    SetLastError(0);
    // A default that cannot be saved still serves this exchange.
    vardec::certs::SaveDefaultCert(engine, chosen, vdCertSenderAuthentication, 0);
  }
  // Opens the key with passphrase prompt texts in the configured language; on failure nothing is
  // written to *cert or *key, so the caller's client_cert stays empty.
  platform::crypt::EvpPkeyPtr opened = platform::crypt::AcquirePrivateKey(
      *chosen, vardec::PassphrasePromptTextsIn(engine.CfgLanguageNumber));
  if (!opened) return kMsgHttpError;
  *cert = std::move(chosen);
  *key = std::move(opened);
  return kMsgSuccess;
}

}  // namespace vardec::timestamp
