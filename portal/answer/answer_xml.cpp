// Parsing and reading the answer document with libxml2.
#include "portal/answer/answer_xml.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/text/code_page.h"
#include "portal/answer/crowded_tag.h"

namespace tarvelo {
namespace {

// No network, no entity substitution (no NOENT), no DTD loading or attribute defaults (no
// DTDLOAD, DTDATTR), CDATA read as text; errors are collected, not printed. HUGE lifts the
// parser's limits on one text node and on its look-ahead, which a large output passes: the
// download bound (32 MiB) limits the input instead, and no entity has a text that could grow it
// (DeclareWithoutText), the other thing those limits guard against.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_NOXINCNODE |
                              XML_PARSE_HUGE;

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

// KeepsSpace: whether `element` keeps its whitespace, by its own xml:space or else as its
// parent does (`inherited`).
bool KeepsSpace(const xmlNode* element, bool inherited) {
  xmlChar* space = xmlGetNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE);
  if (space == nullptr) return inherited;
  const std::string_view value(reinterpret_cast<const char*>(space));
  const bool keeps = value == "preserve" ? true : value == "default" ? false : inherited;
  xmlFree(space);
  return keeps;
}

// DropBlankText: removes every whitespace-only text node below `root`, except inside an
// element that asks for its whitespace to be kept (xml:space="preserve"). The walk keeps its
// own stack: the parser takes elements nested as deep as the input allows.
void DropBlankText(xmlNode* root) {
  struct Level {
    xmlNode* next;  // the next child of this level to look at
    bool keeps_space;
  };
  std::vector<Level> levels{{root->children, KeepsSpace(root, false)}};
  while (!levels.empty()) {
    xmlNode* child = levels.back().next;
    if (child == nullptr) {
      levels.pop_back();
      continue;
    }
    levels.back().next = child->next;
    if (child->type == XML_TEXT_NODE && IsBlank(child->content) && !levels.back().keeps_space) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      levels.push_back({child->children, KeepsSpace(child, levels.back().keeps_space)});
    }
  }
}

// DeclareWithoutText: declares an entity of the document's DTD with an empty text, as an
// internal entity. Entities are never expanded, so their text is never needed; without it
// nothing of an entity (another entity it names, a file or address it points at) is ever read,
// and a reference to it stays a reference. Parameter entities stay parameter entities, so the
// DTD still parses; they add nothing to it.
void DeclareWithoutText(void* ctx, const xmlChar* name, int type, const xmlChar* /*publicId*/,
                        const xmlChar* /*systemId*/, xmlChar* /*content*/) {
  const bool parameter =
      type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
  xmlChar empty[1] = {0};
  xmlSAX2EntityDecl(ctx, name,
                    parameter ? XML_INTERNAL_PARAMETER_ENTITY : XML_INTERNAL_GENERAL_ENTITY,
                    nullptr, nullptr, empty);
}

// ChildRecorder: notes, while the parser runs, the byte offsets in its input of every child
// element of the root (libxml2's own node records lose the start of an element with content).
// The tree is built by the parser's usual handlers, which the callbacks below call first.
struct ChildRecorder {
  struct Entry {
    const xmlNode* node = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool closed = false;
  };
  const xmlParserCtxt* context = nullptr;
  std::string_view input;
  std::vector<Entry> entries;
};

// InputOffset: the parser's position in the whole input, discarded parts counted. Only the
// document's own input counts: the parser reads an entity's text through another context.
bool InputOffset(const xmlParserCtxt* context, std::size_t* offset) {
  const auto* recorder = static_cast<const ChildRecorder*>(context->_private);
  if (recorder == nullptr || recorder->context != context || context->inputNr != 1) return false;
  const xmlParserInput* input = context->input;
  *offset = static_cast<std::size_t>(input->consumed) +
            static_cast<std::size_t>(input->cur - input->base);
  return true;
}

// Called with the start tag read up to its ">" or "/>". An attribute value holds no "<", so
// the last "<" before that point is the tag's own.
void RecordStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                 int namespaces, const xmlChar** namespace_list, int attributes, int defaulted,
                 const xmlChar** attribute_list) {
  auto* context = static_cast<xmlParserCtxt*>(ctx);
  const bool root_child = context->nodeNr == 1;
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, namespaces, namespace_list, attributes,
                        defaulted, attribute_list);
  std::size_t at = 0;
  if (!root_child || context->nodeNr != 2 || !InputOffset(context, &at)) return;
  auto* recorder = static_cast<ChildRecorder*>(context->_private);
  const std::size_t open = recorder->input.rfind('<', at);
  if (open == std::string_view::npos) return;
  // Nothing may unwind through the parser: an element left unrecorded has no span.
  try {
    recorder->entries.push_back({context->node, open, 0, false});
  } catch (...) {
  }
}

// Called with the end tag (or the empty-element tag) read past its ">".
void RecordEnd(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* context = static_cast<xmlParserCtxt*>(ctx);
  std::size_t at = 0;
  if (context->nodeNr == 2 && InputOffset(context, &at)) {
    auto* recorder = static_cast<ChildRecorder*>(context->_private);
    if (!recorder->entries.empty() && recorder->entries.back().node == context->node &&
        !recorder->entries.back().closed) {
      recorder->entries.back().end = at;
      recorder->entries.back().closed = true;
    }
  }
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
}

// ToUtf16Offsets: turns the recorded UTF-8 offsets, in document order, into offsets of the
// UTF-16 text the input was made from.
void ToUtf16Offsets(std::string_view utf8, std::vector<ChildRecorder::Entry>& entries) {
  std::size_t byte = 0;
  std::size_t unit = 0;
  auto advance_to = [&](std::size_t target) {
    for (; byte < target && byte < utf8.size(); ++byte) {
      const auto c = static_cast<unsigned char>(utf8[byte]);
      if ((c & 0xC0) != 0x80) unit += c >= 0xF0 ? 2 : 1;  // a lead byte; 4 bytes: a pair
    }
    return unit;
  };
  for (ChildRecorder::Entry& entry : entries) {
    entry.begin = advance_to(entry.begin);
    entry.end = advance_to(entry.end);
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
  // Refused before the parser spends time that grows with the square of a tag's attributes.
  if (const std::optional<std::size_t> crowded = FindCrowdedTag(utf8, kMaxAttributesPerTag)) {
    const auto line = std::count(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(*crowded),
                                 '\n') + 1;
    throw AnswerXmlError("Element má více než " + std::to_string(kMaxAttributesPerTag) +
                         " atributů (řádek " + std::to_string(line) + ")");
  }
  std::unique_ptr<xmlParserCtxt, ParserFree> context(xmlNewParserCtxt());
  if (!context || context->sax == nullptr) throw AnswerXmlError("XML parser nelze vytvořit");
  ChildRecorder recorder;
  recorder.context = context.get();
  recorder.input = utf8;
  context->_private = &recorder;
  context->sax->startElementNs = &RecordStart;
  context->sax->endElementNs = &RecordEnd;
  context->sax->entityDecl = &DeclareWithoutText;
  doc_.reset(xmlCtxtReadMemory(context.get(), utf8.data(), static_cast<int>(utf8.size()),
                               nullptr, "UTF-8", kParseOptions));
  context->_private = nullptr;
  if (!doc_ || context->wellFormed == 0) throw AnswerXmlError(ParserMessage(context.get()));
  xmlNode* root = xmlDocGetRootElement(doc_.get());
  if (root == nullptr) throw AnswerXmlError("XML dokument nemá kořenový element");
  DropBlankText(root);
  root_ = root;
  std::erase_if(recorder.entries, [](const ChildRecorder::Entry& entry) { return !entry.closed; });
  ToUtf16Offsets(utf8, recorder.entries);
  for (const ChildRecorder::Entry& entry : recorder.entries) {
    children_.push_back({entry.node, {entry.begin, entry.end}});
  }
}

std::optional<TextSpan> AnswerDocument::ChildSpan(const xmlNode* child) const {
  for (const PlacedChild& placed : children_) {
    if (placed.node == child) return placed.span;
  }
  return std::nullopt;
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
    // pieces; a reference to another entity is a node of its own. Entities are never expanded,
    // so such a value cannot be read as the document means it, as a text cannot (NodeText).
    std::string text;
    for (const xmlNode* part = attribute->children; part != nullptr; part = part->next) {
      if (part->type != XML_TEXT_NODE) {
        throw AnswerXmlError("Atribut " + wanted + " elementu <" + ToXml(NodeName(element)) +
                             "> obsahuje odkaz na entitu");
      }
      if (part->content != nullptr) text += reinterpret_cast<const char*>(part->content);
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
