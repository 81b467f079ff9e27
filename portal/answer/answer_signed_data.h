// The bytes the gateway's signature must cover: the Data element whose values are read, tied
// to the envelope's signed span.
#pragma once

#include <string_view>

#include "portal/answer/answer_envelope.h"
#include "portal/answer/answer_xml.h"

namespace tarvelo {

// SignedDataBytes: the bytes of the Data element `data` of `document`, as the gateway's
// signature must cover them. The element the parser found must be the one the envelope names,
// and no other Data tag may stand anywhere in the answer (a comment, a CDATA section or a
// processing instruction included), so no signed text elsewhere can vouch for it. One
// character of the widened answer is one byte of `bytes`, so the parser's span is a byte span.
// Throws AnswerXmlError when the element is not the signed one.
std::string_view SignedDataBytes(std::string_view bytes, const AnswerSpan& envelope,
                                 const AnswerDocument& document, const xmlNode* data);

}  // namespace tarvelo
