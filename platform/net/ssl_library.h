// The TLS library's functions that the connection callbacks use, found at run time in the
// library the HTTP library brought in: a process that never makes a request never maps it.
#pragma once

#include <openssl/ssl.h>

namespace platform::net {

// SslFunctions: the TLS library's functions the context callbacks use (the header gives only
// their types).
struct SslFunctions {
  decltype(&::SSL_CTX_set_ex_data) ctx_set_ex_data;
  decltype(&::SSL_CTX_get_ex_data) ctx_get_ex_data;
  decltype(&::SSL_CTX_get0_param) ctx_get0_param;
  decltype(&::SSL_CTX_set_verify) ctx_set_verify;
  decltype(&::SSL_CTX_set_client_cert_cb) ctx_set_client_cert_cb;
  decltype(&::SSL_CTX_use_certificate) ctx_use_certificate;
  decltype(&::SSL_CTX_use_PrivateKey) ctx_use_private_key;
  decltype(&::SSL_CTX_check_private_key) ctx_check_private_key;
  decltype(&::SSL_get_SSL_CTX) get_ssl_ctx;
  decltype(&::SSL_get_ex_data_X509_STORE_CTX_idx) get_ex_data_x509_store_ctx_idx;
};

// SslLibrary: the system's TLS library ("libssl.so.3", the one the HTTP library uses), opened
// by the first call of any thread, once, and kept for the process's life. The functions, or
// null when it cannot be opened or lacks one of them.
const SslFunctions* SslLibrary();

}  // namespace platform::net
