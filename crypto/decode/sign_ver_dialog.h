// CSignVerDlg's logic: the verification results list that the decode core shows after a
// verification when CfgVerify asks for it: its summary line, rows from the signature slots, and
// the layout kept per user under "Software\Trelvik\Nodrim\SignVerDlg".
#pragma once

#include <string>

#include "crypto/certs/module_dialogs.h"
#include "crypto/engine/crypto_context.h"

namespace vardec {

// SignVerSummary: the summary line for the CfgVerify value `verify` in language `language`:
// "Ověřeny: Podpisy", then the checks it names, each with its first letter lowered, the last
// after " a ", and ".".
std::u16string SignVerSummary(LONG verify, SHORT language);

// LoadSignVerLayout: the stored layout; each value that cannot be read keeps its default.
SignVerLayout LoadSignVerLayout();
// SaveSignVerLayout: stores `layout` (the key created when missing); nothing when the key
// cannot be created.
void SaveSignVerLayout(const SignVerLayout& layout);

// SignVerRows: one row per signature slot of `engine`, in slot order.
std::vector<SignVerRow> SignVerRows(CCryptoContext& engine);

// ShowSignVerDlg: the dialog for the engine's slots, modally; the layout it closes with is
// stored. Nothing is reported: the operation's result was fixed before.
void ShowSignVerDlg(CCryptoContext& engine);

}  // namespace vardec
