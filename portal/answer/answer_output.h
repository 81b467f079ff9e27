// The output data of the answer: the mailbox form (the answer's XML declaration and the Data
// element) and the form of the Data element's first child (Base64 or plain text).
#pragma once

#include <string>
#include <string_view>

typedef struct _xmlNode xmlNode;

namespace tarvelo {

// The declaration a mailbox output gets when the answer has none.
inline constexpr std::u16string_view kDefaultXmlDeclaration =
    u"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>";

// XmlDeclaration: the declaration that opens `answer`: its "<?xml " (in any case) at the very
// start, up to and including the first "?>" among the 256 characters that begin there; the
// default declaration when the answer opens otherwise. Only there is it the document's own: a
// parsed document has a "<?xml " anywhere else only inside a comment, a CDATA section, a
// processing instruction or the DTD, where it declares nothing.
std::u16string XmlDeclaration(std::u16string_view answer);

// MailboxOutput: the declaration of `answer` followed at once by `data` serialised.
std::u16string MailboxOutput(std::u16string_view answer, const xmlNode* data);

// FilingOutput: empty when `data` has no child; else the text of its first child, decoded
// from Base64 (trimmed, CR and LF removed, the bytes widened with the ANSI code page) when the
// child's attribute Format is "BASE64" in any case. Throws AnswerXmlError when the child holds
// more than one text node.
std::u16string FilingOutput(const xmlNode* data);

}  // namespace tarvelo
