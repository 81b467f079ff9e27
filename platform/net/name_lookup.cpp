// Name lookups on a thread of their own, so that the caller's wait ends at its deadline.
#include "platform/net/name_lookup.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace platform::net {
namespace {

// What the lookup thread and its caller share; whichever lets go last frees it.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<in_addr> address;
};

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// KeepThisLibraryMapped: a lookup thread may outlive every caller, and runs code of this
// library after the resolver returns: the library is never unloaded once a lookup ran.
void KeepThisLibraryMapped() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&KeepThisLibraryMapped), &info) == 0 ||
        info.dli_fname == nullptr)
      return;
    // A reference taken with NODELETE keeps the object mapped after this one is dropped.
    if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(self);
  });
}

void Resolve(const std::string& name, PendingLookup& lookup) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::optional<in_addr> address;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  }
  {
    const std::lock_guard<std::mutex> lock(lookup.mutex);
    lookup.address = address;
    lookup.done = true;
  }
  lookup.answered.notify_all();
}

}  // namespace

LookupOutcome LookupIpv4Within(const std::string& name,
                               std::chrono::steady_clock::time_point deadline, in_addr* address) {
  // Past the deadline no answer can count: no thread is spent on one.
  if (std::chrono::steady_clock::now() >= deadline) return LookupOutcome::kTimedOut;
  KeepThisLibraryMapped();
  auto lookup = std::make_shared<PendingLookup>();
  try {
    std::thread([lookup, name] { Resolve(name, *lookup); }).detach();
  } catch (const std::system_error&) {
    return LookupOutcome::kTimedOut;  // no thread: the lookup cannot be bounded, so none runs
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->answered.wait_until(lock, deadline, [&] { return lookup->done; }))
    return LookupOutcome::kTimedOut;
  if (!lookup->address) return LookupOutcome::kNotFound;
  *address = *lookup->address;
  return LookupOutcome::kFound;
}

}  // namespace platform::net
