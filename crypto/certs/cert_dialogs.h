// The certificate dialogs of the module as requests of the dialog seam: the selection dialog
// over a filtered list of one store's certificates and the view dialog of one certificate. The
// module's windowing library (crypto/ui) shows them; a scripted responder may answer instead.
#pragma once

#include <string_view>
#include <vector>

#include "crypto/engine/engine_handles.h"
#include "platform/win_types.h"

namespace vardec::certs {

inline constexpr std::string_view kSelectCertificateDialog = "crypto.select_certificate";
inline constexpr std::string_view kViewCertificateDialog = "crypto.view_certificate";

// Columns the selection list hides (usage, friendly name, location): it shows issued to, issued
// by and expiration.
inline constexpr DWORD kHiddenColumns = 28;

// The request's caption is the title (empty: the dialog's own) and its text the prompt.
struct SelectCertificateDetails {
  std::vector<CertContextRef> certificates;  // only those that pass the role's filter
  DWORD hidden_columns = kHiddenColumns;
};
// In the answer's details when the user chose one (the answer's result is IDOK).
struct SelectCertificateChoice {
  std::size_t index = 0;  // into SelectCertificateDetails::certificates
};

struct ViewCertificateDetails {
  CertContextRef certificate;
  LONG flags = 0;  // CfgShowCert, passed on unchanged
  // The chain from the certificate up to its anchor, when one was built (the view shows it).
  std::vector<CertContextRef> chain;
};

// The module's windowing library and its entry point, which returns the service for both kinds
// (never null; it lives as long as the process).
inline constexpr const char* kCryptoUiLibrary = "libVardecUi.so";
inline constexpr const char* kCryptoUiDialogsEntry = "vardec_cert_dialogs";

// SelectCertificateFilter: the selection dialog's filter: a certificate is offered for `role`
// only when IsCertUsableForRole holds.
bool SelectCertificateFilter(const platform::crypt::CertContext* cert, DWORD role);

// LoadCertDialogs: loads the windowing library beside the module and registers its service for
// both kinds, once, when windows can be shown on this thread. False when they cannot be shown
// that way (a scripted responder may still answer).
bool LoadCertDialogs();

}  // namespace vardec::certs
