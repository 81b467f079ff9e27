// Run-time loading of the HTTP library and the table of its functions.
#include "platform/net/curl_library.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/net/library_symbol.h"

namespace platform::net {

namespace {

bool FindAll(void* library, CurlFunctions* f) {
  return FindSymbol(library, "curl_global_init", &f->global_init) &&
         FindSymbol(library, "curl_easy_init", &f->easy_init) &&
         FindSymbol(library, "curl_easy_cleanup", &f->easy_cleanup) &&
         FindSymbol(library, "curl_easy_setopt", &f->easy_setopt) &&
         FindSymbol(library, "curl_easy_perform", &f->easy_perform) &&
         FindSymbol(library, "curl_easy_getinfo", &f->easy_getinfo) &&
         FindSymbol(library, "curl_easy_strerror", &f->easy_strerror) &&
         FindSymbol(library, "curl_slist_append", &f->slist_append) &&
         FindSymbol(library, "curl_slist_free_all", &f->slist_free_all) &&
         FindSymbol(library, "curl_url", &f->url) &&
         FindSymbol(library, "curl_url_cleanup", &f->url_cleanup) &&
         FindSymbol(library, "curl_url_set", &f->url_set) &&
         FindSymbol(library, "curl_url_get", &f->url_get) &&
         FindSymbol(library, "curl_free", &f->free);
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
