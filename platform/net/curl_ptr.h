// One unique_ptr per libcurl handle type the system holds, each with its own deleter.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace platform::net {

template <typename T, void (*Free)(T*)>
struct CurlDeleter {
  void operator()(T* p) const { Free(p); }
};

// CURL is void to its users: the easy handle.
using CurlPtr = std::unique_ptr<CURL, CurlDeleter<CURL, curl_easy_cleanup>>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlDeleter<curl_slist, curl_slist_free_all>>;

}  // namespace platform::net
