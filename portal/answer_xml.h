// The answer document as the library reads it, on libxml2 hardened for text from the network:
// no network access, no entity expansion, no DTD loading, no attribute defaults from a DTD.
// Whitespace-only text nodes are dropped after parsing, as a DOM that does not preserve
// whitespace drops them.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace tarvelo {

// AnswerXmlError: a failure to parse or read the answer; what() is UTF-8 text.
class AnswerXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// AnswerDocument: one parsed answer. Owns its tree; the nodes it hands out live as long as it.
class AnswerDocument {
 public:
  // Parses `text` (the widened answer; whatever encoding its declaration names, the text is
  // read as the characters it holds). Throws AnswerXmlError with the parser's message.
  explicit AnswerDocument(std::u16string_view text);
  ~AnswerDocument();
  AnswerDocument(const AnswerDocument&) = delete;
  AnswerDocument& operator=(const AnswerDocument&) = delete;

  // Root: the root element (never null once parsed).
  const xmlNode* Root() const { return root_; }

 private:
  struct FreeDoc {
    void operator()(xmlDoc* doc) const;
  };
  std::unique_ptr<xmlDoc, FreeDoc> doc_;
  const xmlNode* root_ = nullptr;
};

// NodeName: the node's name (with its prefix, as written).
std::u16string NodeName(const xmlNode* node);

// ChildElement: the first child element of `parent` whose name is exactly `name`, or null.
const xmlNode* ChildElement(const xmlNode* parent, std::u16string_view name);

// FirstChild: the first child node of `parent`, or null when it has none.
const xmlNode* FirstChild(const xmlNode* parent);

// Attribute: the value of attribute `name` of an element, its character references and the
// predefined entities read (`a&amp;b` is `a&b`); a reference to an entity of the document's
// own DTD stays as written, unexpanded. False when it has none.
bool Attribute(const xmlNode* element, std::u16string_view name, std::u16string* value);

// NodeText: the text of a text node, or of an element holding a single text node or nothing.
// Throws AnswerXmlError for an element with anything else inside.
std::u16string NodeText(const xmlNode* node);

// SerializeElement: the element as XML text: its start tag with attributes, its content and
// its end tag.
std::u16string SerializeElement(const xmlNode* element);

}  // namespace tarvelo
