// SetTsaUserOption through the registry the module reads.
#include "crypto/timestamp/testing/tsa_user_option.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"

namespace tsa_testing {

void SetTsaUserOption(const char16_t* name, const std::u16string& value) {
  HKEY k = nullptr;
  // Creates the key when it is missing; it is opened for writing only.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Trelvik\\Nodrim\\DefaultOptionsDlg", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and counts the terminating zero: "abc" gives (3 + 1) × 2 = 8.
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

void SetTsaUserOption(const char16_t* name, const std::string& ascii) {
  // Each byte becomes one char16_t unchanged, so only ASCII text keeps its characters.
  SetTsaUserOption(name, std::u16string(ascii.begin(), ascii.end()));
}

}  // namespace tsa_testing
