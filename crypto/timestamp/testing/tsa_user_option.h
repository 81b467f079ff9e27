// SetTsaUserOption: a time-stamping option of the current user (TsaServer, TsaPolicy ...) as the
// options dialog stores it, for tests that point the module at their own TSA.
#pragma once

#include <string>

namespace tsa_testing {

// SetTsaUserOption: the text `value` under `name` in the options dialog's key of the current
// user; a failure is the test's.
void SetTsaUserOption(const char16_t* name, const std::u16string& value);
// SetTsaUserOption: as above for ASCII text (a URL, a policy).
void SetTsaUserOption(const char16_t* name, const std::string& ascii);

}  // namespace tsa_testing
