// Registry reads of the module's settings.
#include "crypto/engine/registry_text.h"

#include <algorithm>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"

namespace vardec {
namespace {

// Key: an open registry key, closed when it goes.
class Key {
 public:
  // The key's name is itself a message text, read in the ANSI code page; when the key cannot be
  // opened for reading, key_ is left null, so each reader checks get() before querying and the
  // destructor closes nothing.
  explicit Key(int key_id) {
    const std::string name = AnsiMessageText(key_id);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::string AnsiMessageText(int id) {
  return platform::text::FromUtf16(MessageText(id), CP_ACP);
}

std::u16string MessageText(int id) {
  std::u16string text;
  LoadLangString(static_cast<UINT>(id), &text);
  return text;
}

std::optional<std::u16string> ReadUserText(int key_id, int value_id, DWORD buffer_bytes) {
  Key key(key_id);
  if (key.get() == nullptr) return std::nullopt;
  const std::string value = AnsiMessageText(value_id);
  // Read as ANSI text, as the settings were always read: `buffer_bytes` bytes, NUL included.
  std::vector<char> buffer(buffer_bytes + 1, 0);
  DWORD type = REG_NONE;
  DWORD size = buffer_bytes;
  // The query is given only buffer_bytes of the buffer's buffer_bytes + 1 bytes, so the spare zero
  // byte always follows whatever was read.
  if (RegQueryValueExA(key.get(), value.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  // The reported size counts a stored terminator, so "abc" stored with its NUL gives size 4; the
  // string is cut at the first NUL, leaving "abc", and the min keeps the copy within buffer_bytes.
  std::string text(buffer.data(), std::min<DWORD>(size, buffer_bytes));
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return platform::text::ToUtf16(text, CP_ACP);
}

// No type is asked for, so a value of any type is accepted if it fits 4 bytes; a shorter one
// leaves the high bytes at 0.
std::optional<DWORD> ReadUserDword(int key_id, int value_id) {
  Key key(key_id);
  if (key.get() == nullptr) return std::nullopt;
  const std::string value = AnsiMessageText(value_id);
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExA(key.get(), value.c_str(), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return data;
}

}  // namespace vardec

LONG CCryptoContext::GetCfgTsaServer(std::u16string* v) {
  // Key 9014, value 9015; the built-in address 9016 when the registry has none.
  *v = vardec::ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaServerValue, 512)
           .value_or(vardec::MessageText(kMsgCfgTsaServerDefault));
  return Record(0);
}

LONG CCryptoContext::GetCfgTsaPolicy(std::u16string* v) {
  *v = vardec::ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaPolicyValue, 512)
           .value_or(vardec::MessageText(kMsgCfgTsaPolicyDefault));
  return Record(0);
}
