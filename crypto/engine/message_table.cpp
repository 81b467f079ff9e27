// The compiled-in string resources of the module and their lookup.
#include "crypto/engine/message_table.h"

#include "platform/text/code_page.h"

namespace vardec {
namespace {

constexpr platform::StringResource kMessages[] = {
#include "crypto/engine/messages/message_texts.inc"
};

// constexpr: an unsorted table or a malformed text does not compile.
constexpr platform::StringTable kMessageTable{kMessages};

}  // namespace

const platform::StringTable& MessageTable() { return kMessageTable; }

}  // namespace vardec

bool LoadLangString(UINT id, std::u16string* out) {
  const char* text = vardec::MessageTable().Find(id);
  if (text == nullptr) return false;
  *out = platform::text::Utf8ToUtf16(text);
  return true;
}
