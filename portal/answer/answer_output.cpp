// The answer's output data in its two forms.
#include "portal/answer/answer_output.h"

#include <algorithm>

#include "portal/answer/answer_envelope.h"
#include "portal/answer/answer_xml.h"
#include "portal/base/uMyFce.h"
#include "portal/text/Base64.h"
#include "portal/text/Unicode.h"
#include "portal/text/text_case.h"

namespace tarvelo {
namespace {

constexpr UINT kAnsiCodePage = 1250;
// The closing "?>" must lie within this many characters; a longer declaration gives the default.
constexpr std::size_t kDeclarationReach = 256;
constexpr std::u16string_view kDeclarationOpening = u"<?xml ";

}  // namespace

std::u16string XmlDeclaration(std::u16string_view answer) {
  const std::u16string_view opening = answer.substr(0, kDeclarationOpening.size());
  // `opening` is at most six characters, so a match can only be at 0; a shorter answer never
  // matches.
  if (FindCaseInsensitive(opening, kDeclarationOpening) == 0) {
    const std::u16string_view reach = answer.substr(0, kDeclarationReach);
    const std::size_t end = reach.find(u"?>");
    // end + 2 keeps the "?>" itself.
    if (end != std::u16string_view::npos) return std::u16string(reach.substr(0, end + 2));
  }
  return std::u16string(kDefaultXmlDeclaration);
}

std::u16string MailboxOutput(std::u16string_view answer, const xmlNode* data) {
  return XmlDeclaration(answer) + SerializeElement(data);
}

std::u16string FilingOutput(const xmlNode* data) {
  const xmlNode* first = FirstChild(data);
  if (first == nullptr) return {};
  std::u16string format;
  // Without a Format attribute, format stays empty and the text is returned as it stands.
  if (Attribute(first, u"Format", &format)) format = UpperCase(format);
  std::u16string content = NodeText(first);
  if (format != u"BASE64") return content;
  content = Trim(content);
  // Line breaks are removed inside too, so Base64 wrapped over lines decodes as one run.
  std::erase_if(content, [](char16_t c) { return c == u'\r' || c == u'\n'; });
  return SingleByteToWide(Base64Decode(content), kAnsiCodePage);
}

}  // namespace tarvelo
