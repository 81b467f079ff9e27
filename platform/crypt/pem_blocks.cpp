// PEM blocks through OpenSSL's generic PEM reader (no library context involved: Base64 only).
#include "platform/crypt/pem_blocks.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/crypt/ossl_ptr.h"

namespace platform::crypt {

int ForEachPemBlock(std::span<const BYTE> text,
                    const std::function<void(std::string_view, std::span<const BYTE>)>& block) {
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return 0;
  int count = 0;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
    block(name, std::span<const BYTE>(data, static_cast<std::size_t>(length)));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    ++count;
  }
  ERR_clear_error();  // the end of the text reads as "no start line"
  return count;
}

bool IsCertificateLabel(std::string_view label) {
  return label == "CERTIFICATE" || label == "X509 CERTIFICATE";
}

bool IsCrlLabel(std::string_view label) { return label == "X509 CRL"; }

}  // namespace platform::crypt
