// The installed maker of hash objects.
#include "asn1/asn_hash.h"

#include <atomic>

namespace {
std::atomic<AsnHashFactory> g_factory{nullptr};
}  // namespace

void SetAsnHashFactory(AsnHashFactory factory) { g_factory.store(factory); }

std::unique_ptr<IAsnHash> NewAsnHash() {
  AsnHashFactory factory = g_factory.load();
  return factory ? factory() : nullptr;
}
