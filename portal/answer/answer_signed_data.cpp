// The signed bytes of the answer's Data element.
#include "portal/answer/answer_signed_data.h"

#include <optional>

namespace tarvelo {

std::string_view SignedDataBytes(std::string_view bytes, const AnswerSpan& envelope,
                                 const AnswerDocument& document, const xmlNode* data) {
  const DataMarkup markup = CountDataMarkup(bytes);
  // CountDataMarkup looks at the raw bytes, so Data markup inside a comment, a CDATA section or a
  // processing instruction counts too. Both counts must be exactly one, which also refuses an
  // answer with no Data markup at all.
  if (markup.starts != 1 || markup.ends != 1) {
    throw AnswerXmlError("Odpověď obsahuje více než jeden element <Data> !");
  }
  const std::optional<TextSpan> parsed = document.ChildSpan(data);
  // ChildSpan gives nullopt when `data` is not a recorded child of the root. Both ends must match
  // the envelope's span, and the end must not pass the size of `bytes`, so the slice below stays
  // inside it.
  if (!parsed || parsed->begin != envelope.begin || parsed->end != envelope.end ||
      parsed->end > bytes.size()) {
    throw AnswerXmlError("Podepsaný text není elementem <Data> !");
  }
  return bytes.substr(parsed->begin, parsed->end - parsed->begin);
}

}  // namespace tarvelo
