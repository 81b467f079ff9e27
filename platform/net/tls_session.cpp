// The library-context callbacks of a TLS connection: the host-name check inside the verifier
// (so a name problem is seen with its certificate), the one accepted problem passed over for its
// certificate only, and the client certificate.
#include "platform/net/tls_session.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

#include "platform/crypt/ossl_ptr.h"
#include "platform/net/curl_library.h"
#include "platform/net/curl_ptr.h"
#include "platform/net/ssl_library.h"
#include "platform/net/tls_failure.h"

namespace platform::net {

namespace {

// HostOf: the host part of `url` without the brackets of an IPv6 literal; empty when none.
std::string HostOf(const std::string& url) {
  const CurlFunctions* library = CurlLibrary();
  if (library == nullptr) return {};
  CurlUrlPtr parsed(library->url());
  if (!parsed || library->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return {};
  char* host = nullptr;
  if (library->url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
  std::string out(host);
  library->free(host);
  if (out.size() >= 2 && out.front() == '[' && out.back() == ']')
    out = out.substr(1, out.size() - 2);
  return out;
}

std::vector<unsigned char> DerOf(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  if (length <= 0) return {};
  std::vector<unsigned char> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// The session rides on the context, which the library makes for each connection.
int SessionIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// SessionOf: the session riding on the context of the connection `ssl`.
TlsSession* SessionOf(const SslFunctions& tls, const SSL* ssl) {
  return static_cast<TlsSession*>(tls.ctx_get_ex_data(tls.get_ssl_ctx(ssl), SessionIndex()));
}

TlsSession* SessionOf(X509_STORE_CTX* store) {
  const SslFunctions* tls = SslLibrary();
  if (tls == nullptr) return nullptr;
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, tls->get_ex_data_x509_store_ctx_idx()));
  if (ssl == nullptr) return nullptr;
  return SessionOf(*tls, ssl);
}

// VerifyPeer: each verifier error of the server's chain. The accepted class passes for the
// accepted certificate (its error cleared, so the final result is clean); anything else stops
// the handshake with the server's certificate kept for the user.
int VerifyPeer(int ok, X509_STORE_CTX* store) {
  if (ok == 1) return 1;
  TlsSession* session = SessionOf(store);
  if (session == nullptr) return 0;
  const std::vector<unsigned char> leaf = DerOf(X509_STORE_CTX_get0_cert(store));
  const TlsFailure failure = ClassifyVerifyError(X509_STORE_CTX_get_error(store));
  const HttpRequest& request = session->request;
  if (failure != TlsFailure::kNone && failure != TlsFailure::kOther &&
      failure == request.accepted_failure && !leaf.empty() &&
      leaf == request.accepted_certificate) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  session->refused_certificate = leaf;
  return 0;
}

// NoteClientCertificateRequest: the server asked and nothing was set up: none is sent.
int NoteClientCertificateRequest(SSL* ssl, X509**, EVP_PKEY**) {
  const SslFunctions* tls = SslLibrary();
  TlsSession* session = tls != nullptr ? SessionOf(*tls, ssl) : nullptr;
  if (session != nullptr) session->client_certificate_requested = true;
  return 0;
}

}  // namespace

TlsSession::TlsSession(const HttpRequest& request) : host(HostOf(request.url)), request(request) {}

CURLcode PrepareTlsContext(CURL*, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  auto* session = static_cast<TlsSession*>(user);
  session->prepared = true;
  // The HTTP library has loaded the TLS library by now: this finds it.
  const SslFunctions* tls = SslLibrary();
  if (tls == nullptr || SessionIndex() < 0 ||
      tls->ctx_set_ex_data(ctx, SessionIndex(), session) != 1) {
    session->failed = true;
    return CURLE_SSL_CERTPROBLEM;
  }
  // The verifier checks the host itself: an IP address against the addresses, a name against
  // the DNS names (the common name only when there are none).
  X509_VERIFY_PARAM* param = tls->ctx_get0_param(ctx);
  const bool named = X509_VERIFY_PARAM_set1_ip_asc(param, session->host.c_str()) == 1 ||
                     X509_VERIFY_PARAM_set1_host(param, session->host.c_str(), 0) == 1;
  if (session->host.empty() || !named) {
    session->failed = true;
    return CURLE_SSL_CERTPROBLEM;
  }
  tls->ctx_set_verify(ctx, SSL_VERIFY_PEER, &VerifyPeer);

  const HttpRequest& request = session->request;
  if (request.client_certificate.empty() || request.client_key == nullptr) {
    tls->ctx_set_client_cert_cb(ctx, &NoteClientCertificateRequest);
    return CURLE_OK;
  }
  const unsigned char* der = request.client_certificate.data();
  crypt::X509Ptr cert(
      d2i_X509(nullptr, &der, static_cast<long>(request.client_certificate.size())));
  if (!cert || tls->ctx_use_certificate(ctx, cert.get()) != 1 ||
      tls->ctx_use_private_key(ctx, request.client_key) != 1 ||
      tls->ctx_check_private_key(ctx) != 1) {
    session->failed = true;
    return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

}  // namespace platform::net
