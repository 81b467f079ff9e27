// The HTTP library, loaded at the first request rather than linked: a process that never makes
// a request never maps it nor the many libraries it pulls in.
#pragma once

#include <curl/curl.h>

#include <optional>

namespace platform::net {

// CurlFunctions: the library's functions the client uses, found in the loaded library (the
// header gives only their types).
struct CurlFunctions {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// LoadCurlFunctions: opens the library `file_name` (dlopen's search) and finds every function
// of CurlFunctions in it. The functions, or nullopt when the library cannot be opened or lacks
// one of them (it is closed again then). A found library stays loaded for the process's life.
std::optional<CurlFunctions> LoadCurlFunctions(const char* file_name);

// CurlLibrary: the system's library ("libcurl.so.4"), loaded and its global state set up by the
// first call of any thread, once. The functions, or null when it cannot be loaded or set up.
const CurlFunctions* CurlLibrary();

}  // namespace platform::net
