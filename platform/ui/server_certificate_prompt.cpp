// PromptServerCertificate over the dialog seam, with the prompt's texts.
#include "platform/ui/server_certificate_prompt.h"

#include "platform/ui/dialog_service.h"

namespace platform::ui {

// Each problem gets its own sentence naming the host, and every sentence ends with a period so the
// question appended below follows after a space.
std::u16string ServerCertificateCaption() { return u"Upozornění zabezpečení"; }

std::u16string ServerCertificateText(const ServerCertificateDetails& details) {
  std::u16string text;
  switch (details.problem) {
    case ServerCertificateProblem::kDate:
      text = u"Platnost certifikátu serveru " + details.host +
             u" vypršela nebo ještě nezačala.";
      break;
    case ServerCertificateProblem::kName:
      text = u"Certifikát serveru nebyl vydán pro název " + details.host + u".";
      break;
    case ServerCertificateProblem::kIssuer:
      text = u"Certifikát serveru " + details.host +
             u" nevydala důvěryhodná certifikační autorita.";
      break;
  }
  return text + u" Chcete přesto pokračovat?";
}

INT_PTR PromptServerCertificate(HWND owner, const ServerCertificateDetails& details) {
  DialogRequest request;
  request.kind = std::string(kServerCertificateDialog);
  request.owner = owner;
  request.caption = ServerCertificateCaption();
  request.text = ServerCertificateText(details);
  // The whole details go along, certificate bytes included, so the window can show the certificate
  // itself and not only the text.
  request.details = details;
  const INT_PTR result = ShowDialog(request).result;
  // 0 means no dialog was shown and is kept apart from a refusal; any other answer, such as IDNO
  // or IDYES, becomes IDCANCEL, so only IDOK accepts.
  if (result == 0 || result == IDOK) return result;
  return IDCANCEL;
}

}  // namespace platform::ui
