// Run-time loading of the HTTP library and the table of its functions.
#include "platform/net/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::net {

namespace {

template <typename Fn>
bool Find(void* library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  return *out != nullptr;
}

bool FindAll(void* library, CurlFunctions* f) {
  return Find(library, "curl_global_init", &f->global_init) &&
         Find(library, "curl_easy_init", &f->easy_init) &&
         Find(library, "curl_easy_cleanup", &f->easy_cleanup) &&
         Find(library, "curl_easy_setopt", &f->easy_setopt) &&
         Find(library, "curl_easy_perform", &f->easy_perform) &&
         Find(library, "curl_easy_getinfo", &f->easy_getinfo) &&
         Find(library, "curl_easy_strerror", &f->easy_strerror) &&
         Find(library, "curl_slist_append", &f->slist_append) &&
         Find(library, "curl_slist_free_all", &f->slist_free_all) &&
         Find(library, "curl_url", &f->url) && Find(library, "curl_url_cleanup", &f->url_cleanup) &&
         Find(library, "curl_url_set", &f->url_set) && Find(library, "curl_url_get", &f->url_get) &&
         Find(library, "curl_free", &f->free);
}

}  // namespace

std::optional<CurlFunctions> LoadCurlFunctions(const char* file_name) {
  // Local: its symbols must not stand in for anyone else's.
  void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  CurlFunctions functions{};
  if (!FindAll(library, &functions)) {
    dlclose(library);
    return std::nullopt;
  }
  // Never closed: its global state is never cleaned up, and OpenSSL keeps what it registered.
  return functions;
}

const CurlFunctions* CurlLibrary() {
  static std::once_flag once;
  static std::optional<CurlFunctions> functions;
  std::call_once(once, [] {
    functions = LoadCurlFunctions("libcurl.so.4");
    // The global state is set up before any handle, whatever thread comes first.
    if (functions && functions->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) functions.reset();
  });
  return functions ? &*functions : nullptr;
}

}  // namespace platform::net
