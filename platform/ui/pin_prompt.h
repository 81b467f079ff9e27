// The PIN / passphrase prompt: a platform dialog kind that asks the user for the secret that
// opens a private key, and the wiping of the buffers such a secret passes through.
#pragma once

#include <string.h>

#include <string>
#include <string_view>

#include "platform/ui/window_types.h"
#include "platform/win_types.h"

namespace platform::ui {

// The request's caption is the window title and its text says which key is being opened; its
// details, when given, are a PinPromptDetails. The answer is IDOK with the secret as its text,
// IDCANCEL when the user gave up, 0 when no dialog could be shown.
inline constexpr std::string_view kPinPromptDialog = "platform.pin_prompt";

// PinPromptDetails: what a PIN prompt shows besides its caption and text, in the caller's
// language. `notice` is a line above the text (after a wrong secret: that it was wrong and how
// many tries remain), empty on a first prompt; `cancel_button` is the cancel button's text (an
// "&" marks its access key), empty for the platform's own "Storno".
struct PinPromptDetails {
  std::u16string notice;
  std::u16string cancel_button;
};

// WipeSecret: overwrites the whole buffer of `secret` (its spare capacity too, where an earlier,
// longer value may linger) with zeros and leaves it empty. Never reallocates.
template <typename Char>
inline void WipeSecret(std::basic_string<Char>& secret) {
  secret.resize(secret.capacity());
  explicit_bzero(secret.data(), secret.size() * sizeof(Char));
  secret.clear();
}

// PromptForPin: asks for the secret of a key under `caption` with `text` naming the key, owned
// by `owner` (may be null). Returns IDOK with the secret in *pin as UTF-8; IDCANCEL when the user
// cancelled; 0 when no dialog could be shown (or `pin` is null). *pin's earlier content is wiped
// first and it stays empty unless IDOK; the caller wipes it (WipeSecret) once it is used.
INT_PTR PromptForPin(HWND owner, std::u16string_view caption, std::u16string_view text,
                     std::string* pin);

// PromptForPin: as above, the request carrying `details`.
INT_PTR PromptForPin(HWND owner, std::u16string_view caption, std::u16string_view text,
                     const PinPromptDetails& details, std::string* pin);

}  // namespace platform::ui
