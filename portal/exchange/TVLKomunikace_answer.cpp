// The processing of the gateway's answer (status 200): the envelope, the document, the
// verification of the server's signature through the crypto module, the signing certificate's
// identity and the output values.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/com/bstr.h"
#include "platform/text/code_page.h"
#include "portal/answer/answer_envelope.h"
#include "portal/answer/answer_identity.h"
#include "portal/answer/answer_reading.h"
#include "portal/crypto_binding/crypto_binding.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/exchange/TVLKomunikace.h"
#include "portal/tables/error_codes.h"
#include "portal/text/Unicode.h"

namespace tarvelo {
namespace {

// The code page in which both the answer's bytes and the certificate's PEM text are widened to
// UTF-16.
constexpr UINT kAnsiCodePage = 1250;

// Exception texts are UTF-8 and are widened here so they can go into the UTF-16 error and warning
// fields.
std::u16string Message(const std::exception& error) {
  return platform::text::Utf8ToUtf16(error.what());
}

// Turns a failed HRESULT into an exception naming the member, so the catch around the crypto calls
// reports it as a warning.
void Check(HRESULT hr, const char* member) {
  if (FAILED(hr)) throw std::runtime_error(CallFailedMessage(member, hr));
}

// An unknown module version throws, so the caller's catch reports it like any failed call.
const PalvexLayout& LayoutOf(INT version) {
  const PalvexLayout* layout = FindPalvexLayout(version);
  if (layout == nullptr) throw std::runtime_error("Vardec: neznámá verze rozhraní");
  return *layout;
}

// Digits and the minus sign are ASCII, so widening byte by byte is exact: -5 becomes u"-5".
std::u16string Decimal(long long value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

}  // namespace

void TTVLKomunikace::ProcessAnswer(const std::string& page) {
  // FAnswer is set before the envelope check, so an answer without an envelope is returned whole
  // as the error text. In that case no certificate is fetched.
  const std::string bytes = NormalizeAnswerBytes(page);
  FAnswer = SingleByteToWide(bytes, kAnsiCodePage);
  const std::optional<AnswerSpan> span = FindEnvelope(bytes);
  if (!span) {
    FResult = ERR_ANSWER_FORMAT;
    FErrorText = FAnswer;
    return;
  }

  // A failure of reading or processing that escapes the crypto calls' own catches becomes
  // ERR_XML_PARSER, with its message as the error text.
  try {
    const AnswerReading answer(bytes, FAnswer, *span);
    std::string pem;
    GetCert(pem);
    VerifyAndIdentify(answer.Signature(),
                      SignedTextForModule(answer.SignedBytes(), FCodePageNo), pem);

    ThreadLog(u"THREAD ::: Plnění výstupních údajů");
    const std::optional<std::u16string> id = answer.FilingId();
    // A missing or non-numeric id gives 0. A leading plus is accepted, so "+42" gives 42.
    FIDPodani = id ? StrToIntDef(*id, 0) : 0;
    FChyba = answer.PortalError();
    // Only a mailbox exchange with no portal error, or error "0", takes the mailbox output. A
    // mailbox exchange with an error falls through to the filing output.
    if (FIsMailbox && (FChyba.empty() || FChyba == u"0")) {
      FDataOut = answer.MailboxOutput();
      return;
    }
    FDataOut = answer.FilingOutput();
  } catch (const std::exception& error) {
    FResult = ERR_XML_PARSER;
    FErrorText = Message(error);
  }
}

void TTVLKomunikace::VerifyAndIdentify(const std::u16string& signature,
                                       const std::u16string& signedText, const std::string& pem) {
  // Log lines are kept from here on, so the worker never waits for the dialog's thread while it
  // holds the crypto module's lock. They are released on both the normal and the throwing path.
  HoldLog();
  try {
    // The sequence is destroyed at the end of this block, before the normal ReleaseLog.
    const PalvexSequence sequence;
    ReadSignerIdentity(signature, VerifyAnswerSignature(signature, signedText, pem));
  } catch (...) {
    ReleaseLog();
    throw;
  }
  ReleaseLog();  // after the lock: the dialog's thread may be waiting for it
}

bool TTVLKomunikace::VerifyAnswerSignature(const std::u16string& signature,
                                           const std::u16string& signedText,
                                           const std::string& pem) {
  // The result stays true unless the module reports an error number or a step throws.
  bool verified = true;
  ThreadLog(u"THREAD ::: Bude se vytvářet Vardec pro ověření podpisu");
  try {
    PalvexObject verifier(LayoutOf(FCryptoModuleVersion));
    try {
      Check(verifier.Connect(), "CoCreateInstance");
      Check(verifier.PutCfgCodePageNumber(static_cast<SHORT>(FCodePageNo)), "CfgCodePageNumber");
      // Without the certificate the verification fails by itself and says so.
      (void)verifier.PutCertStorePemByName(SingleByteToWide(pem, kAnsiCodePage));
      ThreadLog(u"THREAD ::: Vardec vytvořen, ověřuje se podpis");
      const platform::Bstr signature_text(signature);
      const platform::Bstr message(signedText);
      INT ret = 0;
      // The status is not checked at once. A non-zero error number of the module becomes a warning
      // with its text. A failed status is raised only when that number is 0.
      const HRESULT hr = verifier.VerifyDetached(signature_text.get(), message.get(), &ret);
      ThreadLog(u"THREAD ::: Podpis ověřen");
      LONG number = 0;
      Check(verifier.GetLastErrorNumber(&number), "LastErrorNumber");
      if (number != 0) {
        std::u16string text;
        Check(verifier.GetLastErrorStr(&text), "LastErrorStr");
        verified = false;
        AddWarning(u"Nepodařilo se ověřit podpis serveru:\r" + Decimal(number) + u" - " + text);
      } else {
        Check(hr, "VerifyDetached");
      }
    } catch (...) {
      // The release line is logged on the throwing path too, before the outer catch turns the
      // failure into a warning.
      ThreadLog(u"THREAD ::: Uvolnění Vardec");
      throw;
    }
    ThreadLog(u"THREAD ::: Uvolnění Vardec");
  } catch (const std::exception& error) {
    verified = false;
    AddWarning(u"Nastala interní chyba při ověřování podpisu!\r" + Message(error));
  }
  return verified;
}

void TTVLKomunikace::ReadSignerIdentity(const std::u16string& signature, bool verified) {
  try {
    ThreadLog(u"THREAD ::: Zjišťují se údaje podepisovacího certifikátu");
    // The getters read the signature alone: a new object of the same module does.
    PalvexObject reader(LayoutOf(FCryptoModuleVersion));
    const platform::Bstr signature_text(signature);
    std::u16string serial;
    std::u16string issuer;
    Check(reader.GetSignedMessageSenderSignatureCertSN(signature_text.get(), 0, &serial),
          "GetSignedMessageSenderSignatureCertSN");
    Check(reader.GetSignedMessageSenderSignatureCertIssuerStrX500(signature_text.get(), 0,
                                                                   &issuer),
          "GetSignedMessageSenderSignatureCertIssuerStrX500");
    const CertIdentity found = FoundIdentity(serial, issuer);
    const CertIdentity expected = ExpectedIdentity(FCertSN, FCertIDN);
    FCertSN = expected.serial;
    FCertIDN = expected.issuer;
    // The identities are compared only when the caller gave an expectation and the signature
    // verified, so an unverified signature never adds a mismatch warning.
    if (!IsEmpty(expected) && verified &&
        (found.serial != expected.serial || found.issuer != expected.issuer)) {
      AddWarning(MismatchWarning(FZP, found, expected));
    }
    ThreadLog(u"THREAD ::: Interní varování o nenaplněných ZP_cert* parametrech");
    if (IsEmpty(expected)) AddInternalWarning(UnexpectedCertificateWarning(FZP, found));
    // Both fields end holding the identity found in the signature. If a getter throws, the fields
    // are not reached and keep the caller's values.
    FCertSN = found.serial;
    FCertIDN = found.issuer;
  } catch (const std::exception&) {
    AddInternalWarning(u"Podpis není validní, nelze z něho získat SN a IDN!");
  }
}

}  // namespace tarvelo
