// What the parts of the COM run-time share among themselves.
#pragma once

#include <optional>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace platform::com::internal {

// ApartmentEntered: whether this thread is in an apartment (CoInitialize(Ex) in effect).
bool ApartmentEntered();

// ReadClassesRootDefault: the default (unnamed) REG_SZ value of HKCR `subkey`, without its
// terminator; nullopt when the key or the value is missing or not text.
std::optional<std::u16string> ReadClassesRootDefault(const std::u16string& subkey);

// InprocServerPath: the module path registered for `clsid`. REGDB_E_CLASSNOTREG when none.
HRESULT InprocServerPath(REFCLSID clsid, std::u16string* path);

}  // namespace platform::com::internal
