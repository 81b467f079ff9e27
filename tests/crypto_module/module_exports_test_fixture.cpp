/*
 * SetUp builds the scratch user state, lets a subclass seed it through BeforeModuleLoads, then
 * loads the module and makes the work folder; TearDown undoes this in reverse, releasing palvex_
 * while the module is still loaded.
 */
#include "tests/crypto_module/module_exports_test_fixture.h"

namespace crypto_module_testing {

void ModuleExportsTest::SetUp() {
  state_ = std::make_unique<testing_support::ScopedUserState>();
  // Runs before the module loads, so whatever a subclass puts in the state is there when the
  // module first looks.
  ASSERT_NO_FATAL_FAILURE(BeforeModuleLoads());
  fresh_.emplace(NODRIM_VARDEC_MODULE);
  module_ = fresh_->handle();
  ASSERT_NE(module_, nullptr);
  work_ = state_->root() / "work";
  std::filesystem::create_directories(work_);
}

void ModuleExportsTest::TearDown() {
  if (palvex_ != nullptr) palvex_->Release();
  palvex_ = nullptr;
  fresh_.reset();
  state_.reset();
}

void ModuleExportsTest::CreatePalvex() {
  auto get_class = Fn<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPalvex, reinterpret_cast<void**>(&palvex_)),
            S_OK);
  factory->Release();
}

}  // namespace crypto_module_testing
