// The TLS failure classes from the client's result code and OpenSSL's verification result.
#include "platform/net/tls_failure.h"

#include <openssl/x509_vfy.h>

namespace platform::net {

namespace {

TlsFailure ClassifyVerifyResult(long verify_result) {
  // The chain passed and the client's own host-name check failed after it; the client then
  // reports no verifier error, or (libcurl 7.88) the unspecified one.
  if (verify_result == X509_V_OK || verify_result == X509_V_ERR_UNSPECIFIED)
    return TlsFailure::kName;
  return ClassifyVerifyError(verify_result);
}

}  // namespace

TlsFailure ClassifyVerifyError(long error) {
  switch (error) {
    case X509_V_OK:
      return TlsFailure::kNone;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return TlsFailure::kDate;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsFailure::kName;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TlsFailure::kIssuer;
    default:
      return TlsFailure::kOther;
  }
}

TlsFailure ClassifyTlsFailure(CURLcode code, long verify_result) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return ClassifyVerifyResult(verify_result);
    case CURLE_SSL_CACERT_BADFILE:
      // No trust anchor could be given: nothing vouches for any issuer.
      return TlsFailure::kIssuer;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return TlsFailure::kOther;
    default:
      return TlsFailure::kNone;
  }
}

}  // namespace platform::net
