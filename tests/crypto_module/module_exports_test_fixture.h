// The fixture of the tests that call the crypto module's exported functions: a fresh module in
// a scratch user state, so no test sees the engine, stores or files another one left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "crypto/com/ipalvex.h"
#include "tests/support/fresh_module.h"
#include "tests/support/scoped_user_state.h"

namespace crypto_module_testing {

// ModuleExportsTest: the user state, then the module loaded anew, then an empty work folder in
// the state; TearDown releases IPalvex, unloads the module and removes the state, in that order.
class ModuleExportsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // BeforeModuleLoads: what a test puts in the user state for the module to find as it loads.
  virtual void BeforeModuleLoads() {}

  // Fn: the module's exported function `name` as an F; a missing one fails the test.
  template <typename F>
  F* Fn(const char* name) {
    return fresh_->Export<F>(name);
  }

  // CreatePalvex: palvex_ made by the module's class factory, as a COM client gets it.
  void CreatePalvex();

  std::unique_ptr<testing_support::ScopedUserState> state_;
  std::optional<testing_support::FreshModule> fresh_;
  void* module_ = nullptr;
  std::filesystem::path work_;
  IPalvex* palvex_ = nullptr;
};

}  // namespace crypto_module_testing
