// A host name's address looked up within a deadline: the system's resolver cannot be
// interrupted, so the lookup runs on a thread of its own, which a caller whose deadline has
// passed leaves behind to finish by itself.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <string>

namespace platform::net {

enum class LookupOutcome {
  kFound,     // *address holds the name's first IPv4 address
  kNotFound,  // the resolver answered: no such name, no IPv4 address, or it failed
  kTimedOut,  // no answer by the deadline (or no thread for the lookup)
};

// LookupIpv4Within: the first IPv4 address `name` resolves to, waiting for the resolver no
// longer than `deadline`. A lookup still running then goes on on its thread, which keeps its
// own copy of everything it touches and drops its result; the caller owns nothing of it. A
// deadline already past is kTimedOut at once, without a lookup.
LookupOutcome LookupIpv4Within(const std::string& name,
                               std::chrono::steady_clock::time_point deadline, in_addr* address);

}  // namespace platform::net
