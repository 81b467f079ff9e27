// The result window's text rules, free of any window: the ISO-8859-2 to Windows-1250 letter
// fix, the "HTML with a declared character set" test, the browser's text as the window loads it,
// memo lines, the request text with the SMS password hidden, and when an answer counts as
// verified.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace tarvelo_demo {

// Latin2ToWin1250: `text` with the six ISO-8859-2 bytes of Czech letters that Windows-1250
// encodes differently (š ž ť Š Ž Ť) replaced by their Windows-1250 bytes; every other byte kept.
std::string Latin2ToWin1250(std::string_view text);

// IsHtmlWithCharset: true when `text`, upper-cased, holds "<HTML>" or "<HTML " and also
// "CHARSET=".
bool IsHtmlWithCharset(std::string_view text);

// BrowserText: the 8-bit text the browser is given for `text`: empty when `text` trimmed is
// empty; else `text` (through Latin2ToWin1250 unless it is HTML with a declared character set)
// split at CR, LF or CR LF with every line followed by CR LF.
std::string BrowserText(std::string_view text);

// BrowserCodePage: the code page the browser reads `browser_text` in: the declared character
// set of HTML that declares one (ISO-8859-2, UTF-8 or Windows-1250), else the ANSI code page.
unsigned BrowserCodePage(std::string_view browser_text);

// SplitLines: `text` as memo lines; a line ends at CR, LF or CR LF, and an end of line at the very
// end opens no further line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// MaskSmsPassword: `request` with the value of every password="..." attribute of an
// <Sms-request> element shown as "****", so the window never shows the SMS password.
std::u16string MaskSmsPassword(std::u16string_view request);

// HasSignatureWarning: true when `varovani` holds a warning that the answer's signature could
// not be verified ("Nepodařilo se ověřit podpis serveru", "Nastala interní chyba při ověřování
// podpisu!").
bool HasSignatureWarning(std::u16string_view varovani);

// AnswerVerified: true when the call ended normally (`result` S_OK) and `varovani` holds neither
// warning of a failed answer signature check. Only then is the server's certificate identity
// taken over.
bool AnswerVerified(HRESULT result, std::u16string_view varovani);

}  // namespace tarvelo_demo
