// The first reading of the gateway's answer: its normalisation, the envelope check and the
// signed span of its Data element, and that span as text for the crypto module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace tarvelo {

// NormalizeAnswerBytes: the answer's bytes without any TAB, every CR LF replaced by LF. The
// system's ANSI code page maps every byte to one character and CR, LF and TAB to themselves,
// so this is the normalisation of the widened answer done on its bytes; positions agree.
// A UTF-8 byte-order mark that opens the answer is dropped too: it marks the encoding of a
// file, is no text of the document, and widened as ANSI text it would stand before the XML
// declaration, where the parser takes nothing but markup. The signed span's bytes stay as
// they are.
std::string NormalizeAnswerBytes(std::string_view page);

// AnswerSpan: the byte range [begin, end) of the signed text, from the first "<DATA " to the
// end of the first "</DATA>" (a span whose end lies before its start is empty).
struct AnswerSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// FindEnvelope: the signed span when the answer, upper-cased in a to z only, holds each of
// "<DATA ", "</DATA>", "<PODPIS>" and "</PODPIS>"; nullopt when one is missing.
std::optional<AnswerSpan> FindEnvelope(std::string_view answer);

// DataMarkup: how often tags of a Data element stand in an answer.
struct DataMarkup {
  std::size_t starts = 0;  // "<data" followed by a blank, ">", "/" or the end
  std::size_t ends = 0;    // "</data" followed by a blank, ">" or the end
};

// CountDataMarkup: the Data tags of `answer` in any case, wherever they stand: in elements, or
// in comments, CDATA sections, processing instructions and the DTD, the only other places a
// "<" may stand as itself in a well-formed document. One of each, at the signed span's ends,
// means no other text could pass for the signed element.
DataMarkup CountDataMarkup(std::string_view answer);

// SignedTextForModule: the signed bytes as the wide text the crypto module gets. They are
// decoded with the table of the module's code page number `codePageNo` (6, 7 or 8), the one
// the module encodes the text back with before it verifies, so it verifies exactly the bytes
// the gateway signed, whatever letters the answer's ANSI widening would have changed. Empty
// when the bytes cannot be decoded.
std::u16string SignedTextForModule(std::string_view signedBytes, INT codePageNo);

// SignatureText: the text of the Podpis element as the crypto module gets it: trimmed, every
// CR removed, every LF replaced by CR LF, trimmed again.
std::u16string SignatureText(std::u16string_view podpis);

// FindCaseInsensitive: the position of the first `needle` (ASCII) in `text` compared with a to
// z folded, from `from`; npos when there is none.
std::size_t FindCaseInsensitive(std::u16string_view text, std::u16string_view needle,
                                std::size_t from = 0);

}  // namespace tarvelo
