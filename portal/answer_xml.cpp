// Parsing and reading the answer document with libxml2.
#include "portal/answer_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <mutex>

#include "platform/text/code_page.h"

namespace tarvelo {
namespace {

// No network, no entity substitution (no NOENT), no DTD loading or attribute defaults (no
// DTDLOAD, DTDATTR), CDATA read as text; errors are collected, not printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_NOXINCNODE;

std::u16string FromXml(const xmlChar* text) {
  if (text == nullptr) return {};
  return platform::text::Utf8ToUtf16(reinterpret_cast<const char*>(text));
}

std::string ToXml(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

struct ParserFree {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

bool IsBlank(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// DropBlankText: removes every whitespace-only text node below `node`, except inside an
// element that asks for its whitespace to be kept (xml:space="preserve").
void DropBlankText(xmlNode* node) {
  for (xmlNode* child = node->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE && IsBlank(child->content) &&
        xmlNodeGetSpacePreserve(node) != 1) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

std::string ParserMessage(xmlParserCtxt* context) {
  const xmlError* error = xmlCtxtGetLastError(context);
  if (error == nullptr || error->message == nullptr) return "XML dokument nelze načíst";
  std::string message = error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message + " (řádek " + std::to_string(error->line) + ")";
}

}  // namespace

void AnswerDocument::FreeDoc::operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }

AnswerDocument::AnswerDocument(std::u16string_view text) {
  // The library's global state is set up once, before any thread parses.
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });
  const std::string utf8 = ToXml(text);
  if (utf8.size() > INT_MAX) throw AnswerXmlError("XML dokument je příliš dlouhý");
  std::unique_ptr<xmlParserCtxt, ParserFree> context(xmlNewParserCtxt());
  if (!context) throw AnswerXmlError("XML parser nelze vytvořit");
  doc_.reset(xmlCtxtReadMemory(context.get(), utf8.data(), static_cast<int>(utf8.size()),
                               nullptr, "UTF-8", kParseOptions));
  if (!doc_ || context->wellFormed == 0) throw AnswerXmlError(ParserMessage(context.get()));
  xmlNode* root = xmlDocGetRootElement(doc_.get());
  if (root == nullptr) throw AnswerXmlError("XML dokument nemá kořenový element");
  DropBlankText(root);
  root_ = root;
}

AnswerDocument::~AnswerDocument() = default;

std::u16string NodeName(const xmlNode* node) {
  std::u16string name;
  if (node->ns != nullptr && node->ns->prefix != nullptr) name = FromXml(node->ns->prefix) + u":";
  return name + FromXml(node->name);
}

const xmlNode* ChildElement(const xmlNode* parent, std::u16string_view name) {
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && NodeName(child) == name) return child;
  }
  return nullptr;
}

const xmlNode* FirstChild(const xmlNode* parent) { return parent->children; }

bool Attribute(const xmlNode* element, std::u16string_view name, std::u16string* value) {
  if (element->type != XML_ELEMENT_NODE) return false;
  const std::string wanted = ToXml(name);
  for (const xmlAttr* attribute = element->properties; attribute != nullptr;
       attribute = attribute->next) {
    if (reinterpret_cast<const char*>(attribute->name) != wanted || attribute->ns != nullptr) {
      continue;
    }
    // The parser has read character references and the predefined entities into the text
    // pieces; a reference to another entity is a node of its own and is written back as it
    // stood, since entities are never expanded.
    std::string text;
    for (const xmlNode* part = attribute->children; part != nullptr; part = part->next) {
      if (part->type == XML_TEXT_NODE && part->content != nullptr) {
        text += reinterpret_cast<const char*>(part->content);
      } else if (part->type == XML_ENTITY_REF_NODE && part->name != nullptr) {
        text.append("&").append(reinterpret_cast<const char*>(part->name)).append(";");
      }
    }
    *value = platform::text::Utf8ToUtf16(text);
    return true;
  }
  return false;
}

std::u16string NodeText(const xmlNode* node) {
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
      node->type == XML_COMMENT_NODE) {
    return FromXml(node->content);
  }
  const xmlNode* child = node->children;
  if (child == nullptr) return {};
  if (child->next != nullptr || child->type != XML_TEXT_NODE) {
    throw AnswerXmlError("Element <" + ToXml(NodeName(node)) +
                         "> neobsahuje jediný textový uzel");
  }
  return FromXml(child->content);
}

std::u16string SerializeElement(const xmlNode* element) {
  std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
  if (!buffer) throw AnswerXmlError("XML element nelze zapsat");
  // Written as UTF-8, so letters stay letters instead of becoming character references.
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
  if (save == nullptr) throw AnswerXmlError("XML element nelze zapsat");
  const long written = xmlSaveTree(save, const_cast<xmlNode*>(element));
  if (xmlSaveClose(save) < 0 || written < 0) throw AnswerXmlError("XML element nelze zapsat");
  return FromXml(xmlBufferContent(buffer.get()));
}

}  // namespace tarvelo
