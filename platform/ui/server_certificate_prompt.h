// The server-certificate prompt: a platform dialog kind that tells the user why a server's TLS
// certificate was refused, shows the certificate and asks whether to connect anyway.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window_types.h"
#include "platform/win_types.h"

namespace platform::ui {

// The request's caption and text are the prompt's own (ServerCertificateTexts); its details are
// a ServerCertificateDetails. The answer is IDOK when the user accepts the problem, IDCANCEL when
// not, 0 when no dialog could be shown.
inline constexpr std::string_view kServerCertificateDialog = "platform.server_certificate";

// ServerCertificateProblem: the problems a user may accept.
enum class ServerCertificateProblem {
  kDate,    // the certificate (or one of its chain) has expired or is not yet valid
  kName,    // the certificate is not for the server's host name
  kIssuer,  // no trusted authority vouches for the certificate
};

// ServerCertificateDetails: the problem and the certificate as the window shows them.
struct ServerCertificateDetails {
  ServerCertificateProblem problem = ServerCertificateProblem::kIssuer;
  std::u16string host;                // the server's host name or address, as in its URL
  std::vector<BYTE> certificate;      // DER, as the server presented it
  std::u16string subject;             // the certificate's subject and issuer names as text
  std::u16string issuer;
  std::u16string valid_from;          // its validity as text
  std::u16string valid_to;
  std::u16string sha256_fingerprint;  // hex pairs separated by ':'
};

// ServerCertificateCaption / ServerCertificateText: the prompt's title and the sentence that
// explains `details`' problem and asks whether to go on.
std::u16string ServerCertificateCaption();
std::u16string ServerCertificateText(const ServerCertificateDetails& details);

// PromptServerCertificate: asks the user about `details`, owned by `owner` (may be null).
// IDOK: accepted; IDCANCEL: refused (whatever else ended the dialog); 0: no dialog could be
// shown.
INT_PTR PromptServerCertificate(HWND owner, const ServerCertificateDetails& details);

}  // namespace platform::ui
