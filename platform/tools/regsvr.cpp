// nodrim-regsvr: registers or unregisters an in-process server module by calling its
// DllRegisterServer / DllUnregisterServer, as a person sets a module up for COM.
//
//   nodrim-regsvr register <module.so>
//   nodrim-regsvr unregister <module.so>
//   nodrim-regsvr --help
//
// Exit status: 0 when the entry point returned S_OK, 1 when it returned anything else (or the
// per-user state folder NODRIM_HOME names is missing), 2 for a usage error, 3 when the file is
// missing, 4 when it cannot be loaded, 5 when it lacks the entry point.
#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/runtime.h"
#include "platform/sys/regular_file.h"
#include "platform/sys/user_state.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoFile = 3;
constexpr int kExitNoLoad = 4;
constexpr int kExitNoEntry = 5;

constexpr char kUsage[] =
    "usage: nodrim-regsvr register|unregister <module.so>\n"
    "       nodrim-regsvr --help\n"
    "Calls the module's DllRegisterServer or DllUnregisterServer, which record or remove its\n"
    "classes for the current user, and prints the result.\n"
    "Exit status: 0 the entry point returned S_OK, 1 it returned another result (or the\n"
    "folder NODRIM_HOME names does not exist), 2 usage error, 3 no such file, 4 the module\n"
    "cannot be loaded, 5 the module has no such entry point.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) return Usage();
  if (const auto missing = platform::MissingUserStateRoot(); !missing.empty()) {
    std::fprintf(stderr, "nodrim-regsvr: %s names %s, which is no folder; make it or unset %s\n",
                 platform::kUserStateEnv, missing.c_str(), platform::kUserStateEnv);
    return kExitFailed;
  }
  const char* entry = nullptr;
  if (std::strcmp(argv[1], "register") == 0) {
    entry = "DllRegisterServer";
  } else if (std::strcmp(argv[1], "unregister") == 0) {
    entry = "DllUnregisterServer";
  } else {
    return Usage();
  }

  // The module registers the path it was loaded from, so load it by its absolute path.
  char resolved[PATH_MAX];
  if (::realpath(argv[2], resolved) == nullptr) {
    std::fprintf(stderr, "nodrim-regsvr: %s: %s\n", argv[2], std::strerror(errno));
    return kExitNoFile;
  }
  // dlopen would wait for a FIFO's writer, or read a device without end: a module is a file.
  int not_file = 0;
  if (!platform::OpenRegularFile(resolved, &not_file)) {
    std::fprintf(stderr, "nodrim-regsvr: %s: cannot load the module: %s\n", resolved,
                 not_file == EINVAL ? "not a regular file" : std::strerror(not_file));
    return kExitNoLoad;
  }
  void* module = ::dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "nodrim-regsvr: %s: cannot load the module: %s\n", resolved,
                 why ? why : "unknown error");
    return kExitNoLoad;
  }
  auto function = reinterpret_cast<LPFNREGISTERSERVER>(::dlsym(module, entry));
  if (function == nullptr) {
    std::fprintf(stderr, "nodrim-regsvr: %s: the module has no entry point %s\n", resolved, entry);
    ::dlclose(module);
    return kExitNoEntry;
  }

  HRESULT init = CoInitialize(nullptr);
  HRESULT hr = function();
  if (SUCCEEDED(init)) CoUninitialize();
  std::printf("%s: 0x%08X\n", entry, static_cast<unsigned>(hr));
  std::fflush(stdout);
  ::dlclose(module);
  return hr == S_OK ? 0 : kExitFailed;
}
