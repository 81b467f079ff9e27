// RegKey: closing the owned handle.
#include "platform/registry/reg_key.h"

namespace platform {

void RegKey::reset(HKEY key) {
  if (key_ != nullptr && key_ != key) RegCloseKey(key_);
  key_ = key;
}

}  // namespace platform
