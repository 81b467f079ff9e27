// The module's own small dialogs as requests of the dialog seam: the verification results list,
// the options dialog, the no-certificate notice and the file dialog. The module's windowing
// library (crypto/ui) shows them; a scripted responder may answer instead. The rules the
// results list sorts by are here, so the window and the tests share them.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace vardec {

inline constexpr std::string_view kSignVerDialog = "crypto.sign_ver";
inline constexpr std::string_view kDefaultOptionsDialog = "crypto.default_options";
inline constexpr std::string_view kNoCertDialog = "crypto.no_certificate";
inline constexpr std::string_view kFileNameDialog = "crypto.file_name";

// The windowing library's entry that returns the service of the four kinds.
inline constexpr const char* kModuleDialogsEntry = "vardec_module_dialogs";

// --- CSignVerDlg: one row per signature slot.
struct SignVerRow {
  int slot = 0;              // the signature's number (0-based), the row's item value
  bool valid = false;        // green tick, else red cross
  std::u16string number;     // "%d." of slot + 1
  std::u16string tip;        // kMsgValidSignatureTip, or kMsgInvalidSignatureTipFormat filled in
  std::u16string certificate;  // the identification string; empty when none
  std::u16string time;       // the signing time; empty when none
  std::string certificateKey, timeKey;  // the two texts in the ANSI code page, for sorting
};

// Column widths in pixels and the sort order, as stored under "SignVerDlg".
struct SignVerLayout {
  int widths[3] = {31, 360, 112};
  int sortColumn = 2;
  bool ascending = false;
};

// The request's caption is kMsgSignatureVerificationCaption and its text the summary line.
struct SignVerContent {
  std::u16string headings[3];  // kMsgNumberColumn, kMsgSigningCertColumn, kMsgSigningTimeColumn
  std::vector<SignVerRow> rows;
  SignVerLayout layout;
  // Opens the certificate viewer of a slot (the certificate column of a row with one).
  std::function<void(int slot)> view;
};
// The answer's details: the layout when the dialog closed (OK, Enter, Escape or the close box).

// SignVerRowBefore: the list's comparison: column 0 by slot, columns 1 and 2 by their ANSI texts
// compared byte by byte (up to 260 each); descending reverses it.
inline bool SignVerRowBefore(const SignVerRow& a, const SignVerRow& b, const SignVerLayout& l) {
  auto cut = [](const std::string& s) { return std::string_view(s).substr(0, 260); };
  int order = 0;
  if (l.sortColumn == 0) {
    order = a.slot < b.slot ? -1 : (a.slot > b.slot ? 1 : 0);
  } else {
    const std::string_view x = cut(l.sortColumn == 1 ? a.certificateKey : a.timeKey);
    const std::string_view y = cut(l.sortColumn == 1 ? b.certificateKey : b.timeKey);
    order = x.compare(y);  // char_traits<char> compares as unsigned char
  }
  return l.ascending ? order < 0 : order > 0;
}

// SortSignVerRows: `rows` in the layout's order (ties keep their order).
inline void SortSignVerRows(std::vector<SignVerRow>* rows, const SignVerLayout& layout) {
  std::stable_sort(rows->begin(), rows->end(), [&](const SignVerRow& a, const SignVerRow& b) {
    return SignVerRowBefore(a, b, layout);
  });
}

// SignVerHeaderClick: a click on heading `column`: the sort column turns its direction over;
// another column becomes the sort column, ascending, except the time (2), descending.
inline void SignVerHeaderClick(SignVerLayout* layout, int column) {
  if (column == layout->sortColumn) {
    layout->ascending = !layout->ascending;
  } else {
    layout->sortColumn = column;
    layout->ascending = column != 2;
  }
}

// --- CDefaultOptionsDlg: the request's caption is kMsgOptionsCaption.
struct DefaultOptionsContent {
  // kMsgTsaServerLabel, kMsgTsaPolicyLabel, kMsgCancelButton
  std::u16string serverLabel, policyLabel, cancel;
  std::u16string server, policy;                    // what the edits show first
};
// The answer's details on OK: the two texts as the user left them.
struct DefaultOptionsResult {
  std::u16string server, policy;
};

// --- CNoCertDlg: caption kMsgNoValidCertCaption, text kMsgNoValidCertText; the second line in
// the details.
struct NoCertContent {
  std::u16string secondLine;  // kMsgNoValidCertAdvice
};

// --- The file dialog: the request's caption is the title (empty: the dialog's own).
struct FileNameContent {
  std::u16string folder, file;
  // Description and pattern pairs, in order.
  std::vector<std::pair<std::u16string, std::u16string>> filters;
  bool save = false;
  bool multiselect = false;
};
// The answer's details on OK: the chosen paths, in order.
struct FileNameResult {
  std::vector<std::u16string> paths;
};

// LoadModuleDialogs: loads the windowing library beside the module and registers its service
// for the four kinds, once, when windows can be shown on this thread.
void LoadModuleDialogs();

}  // namespace vardec
