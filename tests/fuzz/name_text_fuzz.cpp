// Fuzz target of certificate and name text: the input as a name string (UTF-8 and UTF-16) read
// into an encoded name and written out in every form, and as a certificate whose names and
// e-mail name are written out.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/ossl_ptr.h"
#include "tests/support/fuzz_support.h"

namespace {

using namespace platform::crypt;

void WriteEveryForm(const X509_NAME* name) {
  for (DWORD form : {CERT_SIMPLE_NAME_STR, CERT_OID_NAME_STR, CERT_X500_NAME_STR}) {
    NameToString(name, form);
  }
}

void ReadName(std::u16string_view text) {
  const auto der = StringToName(text);
  if (!der) return;
  const unsigned char* p = der->data();
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der->size()));
  fuzz_support::Require(name != nullptr, "an encoded name parses");
  // What a name string makes is written as a name string again and read back.
  if (const auto text_again = NameToString(name, CERT_OID_NAME_STR)) {
    fuzz_support::Require(StringToName(*text_again).has_value(), "a written name reads back");
  }
  WriteEveryForm(name);
  X509_NAME_free(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string latin(data, data + size);
  ReadName(latin);
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  ReadName(wide);
  if (const CertContextRef cert = CertContext::FromDer(std::span<const BYTE>(data, size))) {
    WriteEveryForm(X509_get_subject_name(cert->x509()));
    WriteEveryForm(X509_get_issuer_name(cert->x509()));
    CertEmailName(cert->x509());
  }
  return 0;
}
