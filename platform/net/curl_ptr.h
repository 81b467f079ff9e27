// One unique_ptr per libcurl handle type the system holds, each with its own deleter; the
// deleters call through the loaded library (a handle exists only once it is loaded).
#pragma once

#include <curl/curl.h>

#include <memory>

#include "platform/net/curl_library.h"

namespace platform::net {

template <typename T, auto CurlFunctions::*Free>
struct CurlDeleter {
  void operator()(T* p) const { (CurlLibrary()->*Free)(p); }
};

// CURL is void to its users: the easy handle.
using CurlPtr = std::unique_ptr<CURL, CurlDeleter<CURL, &CurlFunctions::easy_cleanup>>;
using CurlSlistPtr =
    std::unique_ptr<curl_slist, CurlDeleter<curl_slist, &CurlFunctions::slist_free_all>>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlDeleter<CURLU, &CurlFunctions::url_cleanup>>;

}  // namespace platform::net
