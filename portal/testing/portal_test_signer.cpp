// SwitchOffSigningConfirmation.
#include "portal/testing/portal_test_signer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "portal/testing/portal_test_support.h"

namespace tarvelo::testing {

void SwitchOffSigningConfirmation() {
  // RTLD_NOW resolves every symbol at load time, so a broken module fails here with dlerror's
  // message.
  void* vardec = ::dlopen(BuiltModule("libVardec.so").c_str(), RTLD_NOW);
  ASSERT_NE(vardec, nullptr) << ::dlerror();
  // The setter is looked up by name in the loaded module and called with 0; its return value is
  // not checked.
  auto* warning_dlg = reinterpret_cast<long (*)(long)>(::dlsym(vardec, "SetCfgWarningDlgW"));
  ASSERT_NE(warning_dlg, nullptr);
  warning_dlg(0);
}

}  // namespace tarvelo::testing
