// The answer document as the library reads it, on libxml2 hardened for text from the network:
// no network access, no entity expansion (an entity's text is never even kept), no DTD loading,
// no attribute defaults from a DTD but its namespace declarations, which the parser always
// applies (what is read from the signed element is checked against its bytes alone for that).
// Whitespace-only text nodes are dropped after parsing, as a DOM that does not preserve
// whitespace drops them. The parser notes where in the text each child element of the root
// stood, so the bytes a signature covers can be tied to the element whose values are read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace tarvelo {

// AnswerXmlError: a failure to parse or read the answer; what() is UTF-8 text.
class AnswerXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// TextSpan: the characters [begin, end) of a text.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// AnswerDocument: one parsed answer. Owns its tree; the nodes it hands out live as long as it.
class AnswerDocument {
 public:
  // Parses `text` (the widened answer; whatever encoding its declaration names, the text is
  // read as the characters it holds). Throws AnswerXmlError with the parser's message, or
  // before parsing for a start tag with more than kMaxAttributesPerTag attributes.
  explicit AnswerDocument(std::u16string_view text);
  ~AnswerDocument();
  AnswerDocument(const AnswerDocument&) = delete;
  AnswerDocument& operator=(const AnswerDocument&) = delete;

  // Root: the root element (never null once parsed).
  const xmlNode* Root() const { return root_; }

  // ChildSpan: where the root's child element `child` stood in the parsed text, from the "<"
  // of its start tag to the end of its end tag (or of its empty-element tag); nullopt for any
  // other node.
  std::optional<TextSpan> ChildSpan(const xmlNode* child) const;

 private:
  struct FreeDoc {
    void operator()(xmlDoc* doc) const;
  };
  struct PlacedChild {
    const xmlNode* node = nullptr;
    TextSpan span;
  };
  std::unique_ptr<xmlDoc, FreeDoc> doc_;
  const xmlNode* root_ = nullptr;
  std::vector<PlacedChild> children_;
};

// NodeName: the node's name (with its prefix, as written).
std::u16string NodeName(const xmlNode* node);

// ChildElement: the first child element of `parent` whose name is exactly `name`, or null.
const xmlNode* ChildElement(const xmlNode* parent, std::u16string_view name);

// FirstChild: the first child node of `parent`, or null when it has none.
const xmlNode* FirstChild(const xmlNode* parent);

// Attribute: the value of attribute `name` of an element, its character references and the
// predefined entities read (`a&amp;b` is `a&b`). False when it has none. Throws AnswerXmlError
// for a value with a reference to an entity of the document's own DTD, which is never expanded.
bool Attribute(const xmlNode* element, std::u16string_view name, std::u16string* value);

// NodeText: the text of a text node, or of an element holding a single text node or nothing.
// Throws AnswerXmlError for an element with anything else inside.
std::u16string NodeText(const xmlNode* node);

// SerializeElement: the element as XML text: its start tag with attributes, its content and
// its end tag.
std::u16string SerializeElement(const xmlNode* element);

}  // namespace tarvelo
