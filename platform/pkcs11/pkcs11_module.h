// Pkcs11Module: a token module (a PKCS#11 shared library) loaded by absolute path and
// initialised for this process while anybody holds it.
#pragma once

#include <memory>
#include <string>

#include "platform/win_types.h"

struct ck_function_list;

namespace platform::pkcs11 {

class Pkcs11Module;
using Pkcs11ModuleRef = std::shared_ptr<Pkcs11Module>;

class Pkcs11Module {
 public:
  // Load: the module at the absolute path `path`, initialised. While a reference lives, later
  // loads of the same path share it; when the last one goes the module is finalised, so the
  // next load sees the tokens as they are then. The module's code runs in this process, so
  // only a file that root or the user owns and that nobody else may write (it or its folder) is
  // loaded. Null with NTE_PROV_DLL_NOT_FOUND (no such library, not absolute, or no PKCS#11
  // entry), NTE_PERM (a module refused, said so on the error output) or C_Initialize's failure
  // (TokenError) as the last error.
  static Pkcs11ModuleRef Load(const std::string& path);

  ~Pkcs11Module();
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;

  // functions: the module's entry points (valid while this object lives).
  ck_function_list* functions() const { return functions_; }
  const std::string& path() const { return path_; }

  Pkcs11Module(std::string path, ck_function_list* functions, bool finalize);

 private:
  std::string path_;
  ck_function_list* functions_;
  bool finalize_;  // false when someone else in the process had initialised the module
};

}  // namespace platform::pkcs11
