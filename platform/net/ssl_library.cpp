// Run-time loading of the TLS library and the table of its functions.
#include "platform/net/ssl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

#include "platform/net/library_symbol.h"

namespace platform::net {

namespace {

bool FindAll(void* library, SslFunctions* f) {
  return FindSymbol(library, "SSL_CTX_set_ex_data", &f->ctx_set_ex_data) &&
         FindSymbol(library, "SSL_CTX_get_ex_data", &f->ctx_get_ex_data) &&
         FindSymbol(library, "SSL_CTX_get0_param", &f->ctx_get0_param) &&
         FindSymbol(library, "SSL_CTX_set_verify", &f->ctx_set_verify) &&
         FindSymbol(library, "SSL_CTX_set_client_cert_cb", &f->ctx_set_client_cert_cb) &&
         FindSymbol(library, "SSL_CTX_use_certificate", &f->ctx_use_certificate) &&
         FindSymbol(library, "SSL_CTX_use_PrivateKey", &f->ctx_use_private_key) &&
         FindSymbol(library, "SSL_CTX_check_private_key", &f->ctx_check_private_key) &&
         FindSymbol(library, "SSL_get_SSL_CTX", &f->get_ssl_ctx) &&
         FindSymbol(library, "SSL_get_ex_data_X509_STORE_CTX_idx",
                    &f->get_ex_data_x509_store_ctx_idx);
}

}  // namespace

const SslFunctions* SslLibrary() {
  static std::once_flag once;
  static std::optional<SslFunctions> functions;
  std::call_once(once, [] {
    // Local: its symbols must not stand in for anyone else's. Never closed: the contexts made
    // by the HTTP library belong to it.
    void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    SslFunctions found{};
    if (FindAll(library, &found)) {
      functions = found;
    } else {
      dlclose(library);
    }
  });
  return functions ? &*functions : nullptr;
}

}  // namespace platform::net
