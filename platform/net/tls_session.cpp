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

TlsSession* SessionOf(X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return nullptr;
  return static_cast<TlsSession*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SessionIndex()));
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
  auto* session =
      static_cast<TlsSession*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SessionIndex()));
  if (session != nullptr) session->client_certificate_requested = true;
  return 0;
}

}  // namespace

TlsSession::TlsSession(const HttpRequest& request) : host(HostOf(request.url)), request(request) {}

CURLcode PrepareTlsContext(CURL*, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  auto* session = static_cast<TlsSession*>(user);
  session->prepared = true;
  if (SessionIndex() < 0 || SSL_CTX_set_ex_data(ctx, SessionIndex(), session) != 1) {
    session->failed = true;
    return CURLE_SSL_CERTPROBLEM;
  }
  // The verifier checks the host itself: an IP address against the addresses, a name against
  // the DNS names (the common name only when there are none).
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  const bool named = X509_VERIFY_PARAM_set1_ip_asc(param, session->host.c_str()) == 1 ||
                     X509_VERIFY_PARAM_set1_host(param, session->host.c_str(), 0) == 1;
  if (session->host.empty() || !named) {
    session->failed = true;
    return CURLE_SSL_CERTPROBLEM;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &VerifyPeer);

  const HttpRequest& request = session->request;
  if (request.client_certificate.empty() || request.client_key == nullptr) {
    SSL_CTX_set_client_cert_cb(ctx, &NoteClientCertificateRequest);
    return CURLE_OK;
  }
  const unsigned char* der = request.client_certificate.data();
  crypt::X509Ptr cert(
      d2i_X509(nullptr, &der, static_cast<long>(request.client_certificate.size())));
  if (!cert || SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, request.client_key) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    session->failed = true;
    return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

}  // namespace platform::net
