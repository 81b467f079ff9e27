// Fuzz target of the files a store folder holds: key-link texts (which must survive being written
// again), certificate and CRL files.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/store_files.h"
#include "tests/support/fuzz_support.h"

// Each input is tried three ways in turn: as key-link text, as the DER of a certificate and as the
// DER of a CRL. A rejection in one way does not stop the others.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::crypt;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Only text the reader accepts is checked. The link written from it must read back with equal
  // provider, container, provider type, key spec and kind.
  if (const auto link = KeyLinkFromText(text)) {
    const auto again = KeyLinkFromText(KeyLinkToText(*link));
    fuzz_support::Require(again.has_value(), "a written link reads back");
    fuzz_support::Require(again->provider == link->provider && again->container == link->container &&
                              again->provider_type == link->provider_type &&
                              again->key_spec == link->key_spec && again->kind == link->kind,
                          "the same link read back");
  }
  const std::span<const BYTE> bytes(data, size);
  // An accepted certificate must report exactly the input bytes as its DER, compared byte for byte
  // through the string view of the input.
  if (const CertContextRef cert = CertContext::FromDer(bytes)) {
    fuzz_support::Require(std::string_view(reinterpret_cast<const char*>(cert->der().data()),
                                           cert->der().size()) == text,
                          "a certificate keeps its bytes");
  }
  // The result is dropped; only the parse itself is exercised.
  CrlContext::FromDer(bytes);
  return 0;
}
