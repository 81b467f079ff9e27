// CCSPDlg, the provider selection window, as a request of the dialog seam: the module lists the
// installed providers and decides what OK does; the module's windowing library (or a scripted
// responder) shows the list and answers with the button that ended it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec::csp {

inline constexpr std::string_view kCspDialog = "crypto.csp_dialog";
// The entry of the windowing library that serves kCspDialog.
inline constexpr const char* kCspDialogEntry = "vardec_csp_dialog";

// Texts of the window (message numbers, in the engine's language).
inline constexpr UINT kCspDialogCaption = kMsgCspCaption;
inline constexpr UINT kCspDialogPrompt = kMsgChooseCspPrompt;
inline constexpr UINT kCspDialogCancel = kMsgCancelButton;

// CspDialogContent: what the window shows, in the request's details. `ok` runs OnOK for the
// selected row (-1: none) and says whether the window may end with OK.
struct CspDialogContent {
  std::u16string prompt;                 // the text above the list
  std::u16string okText = u"&OK";
  std::u16string cancelText;
  std::vector<std::u16string> providers; // in the registry's enumeration order
  std::function<bool(int)> ok;
};

// InstalledProviders: the subkey names of the machine's providers key (message 9007), in
// enumeration order; empty when the key cannot be opened.
std::vector<std::string> InstalledProviders();

// CspDialogContentFor: the window's content for `engine`, with OnOK: no row shows the message
// box kCspDialogPrompt / kCspDialogCaption and keeps the window; a row selects that provider
// (its number into the engine's error record) and ends the window with OK.
CspDialogContent CspDialogContentFor(CCryptoContext& engine);

// SelectCryptographicServiceProvider: the provider chosen in the provider dialog; 12 when the
// dialog ends otherwise.
LONG SelectCryptographicServiceProvider(CCryptoContext& engine);

}  // namespace vardec::csp
