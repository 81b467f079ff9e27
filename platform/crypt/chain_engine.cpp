// The chain engine on OpenSSL's verifier: trust anchors from "ROOT", the verifier's findings
// turned into trust status bits, and the revocation check through our own CRL selection.
#include "platform/crypt/chain_engine.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/crypt/crl_select.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform::crypt {
namespace {

void FreeBareStack(STACK_OF(X509) * s) { sk_X509_free(s); }
using BareStackPtr = std::unique_ptr<STACK_OF(X509), OsslDeleter<STACK_OF(X509), FreeBareStack>>;

// The verifier store last made and the anchors it holds.
struct KeptTrustStore {
  std::mutex mutex;
  std::vector<const X509*> anchors;
  X509StorePtr store;
};

KeptTrustStore& Kept() {
  // Never destroyed: an engine that goes at exit may still drop it.
  static KeptTrustStore* kept = new KeptTrustStore;
  return *kept;
}

// TrustStoreFor: a verifier store holding `anchors`, shared with the chains built before over
// the same anchors. Filling a store with the machine's anchors costs about a millisecond, and
// "ROOT" hands out the same certificate objects until it changes, so the last store is kept.
// The kept store holds a reference to every anchor, so their addresses identify the list.
// Null when out of memory.
X509StorePtr TrustStoreFor(const std::vector<CertContextRef>& anchors) {
  KeptTrustStore& kept = Kept();
  std::vector<const X509*> identities;
  identities.reserve(anchors.size());
  for (const CertContextRef& a : anchors) identities.push_back(a->x509());
  std::lock_guard<std::mutex> lock(kept.mutex);
  if (!kept.store || identities != kept.anchors) {
    X509StorePtr store(X509_STORE_new());
    if (!store) return nullptr;
    for (const CertContextRef& a : anchors) X509_STORE_add_cert(store.get(), a->x509());
    kept.store = std::move(store);
    kept.anchors = std::move(identities);
  }
  if (X509_STORE_up_ref(kept.store.get()) != 1) return nullptr;
  return X509StorePtr(kept.store.get());
}

// The error bit of one verifier finding; 0 for findings that are not errors of ours (the
// verifier's own revocation, which we do not ask for, never shows up).
DWORD ErrorBit(int error) {
  switch (error) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_INVALID_PURPOSE:
      return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return CERT_TRUST_INVALID_POLICY_CONSTRAINTS;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return CERT_TRUST_INVALID_NAME_CONSTRAINTS;
    default:
      return CERT_TRUST_INVALID_EXTENSION;
  }
}

// Collects every finding and lets the verifier go on, so that the chain is built as far as it
// goes and all its faults are reported together.
int CollectFinding(int ok, X509_STORE_CTX* ctx) {
  if (!ok) {
    auto* bits = static_cast<DWORD*>(X509_STORE_CTX_get_app_data(ctx));
    *bits |= ErrorBit(X509_STORE_CTX_get_error(ctx));
  }
  return 1;
}

// The information bits of `cert` issued by `issuer` (the next certificate up, or itself).
DWORD IssuerMatchBits(X509* cert, X509* issuer) {
  DWORD bits = CERT_TRUST_HAS_NAME_MATCH_ISSUER;
  const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(cert);
  const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(issuer);
  if (akid != nullptr && skid != nullptr && ASN1_OCTET_STRING_cmp(akid, skid) == 0) {
    bits |= CERT_TRUST_HAS_KEY_MATCH_ISSUER;
  }
  const GENERAL_NAMES* akid_issuer = X509_get0_authority_issuer(cert);
  const ASN1_INTEGER* akid_serial = X509_get0_authority_serial(cert);
  if (akid_issuer != nullptr && akid_serial != nullptr &&
      ASN1_INTEGER_cmp(akid_serial, X509_get0_serialNumber(issuer)) == 0) {
    bits |= CERT_TRUST_HAS_EXACT_MATCH_ISSUER;
  }
  return bits;
}

void AddCrls(std::vector<CrlContextRef>* crls, const CertStoreRef& store) {
  if (!store) return;
  for (CrlContextRef& crl : store->Crls()) crls->push_back(std::move(crl));
}

}  // namespace

bool GetCertificateChain(const CertContextRef& cert, const ChainParams& params, CertChain* out) {
  *out = CertChain{};
  if (!cert) {
    ::SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return false;
  }
  // Opening and reading the stores may leave codes behind; a built chain reports none.
  const DWORD entry_error = ::GetLastError();
  CertStoreRef root = CertStore::OpenSystem(kStoreRoot);
  CertStoreRef ca = CertStore::OpenSystem(kStoreCa);
  CertStoreRef my = CertStore::OpenSystem(kStoreMy);
  if (!root || !ca || !my) return false;  // the last error is the store's

  // The contexts keep the certificates alive for the whole build; the stacks only borrow.
  std::vector<CertContextRef> anchors = root->Certificates();
  X509StorePtr trust = TrustStoreFor(anchors);
  BareStackPtr untrusted(sk_X509_new_null());
  X509StoreCtxPtr ctx(X509_STORE_CTX_new_ex(LibraryContext(), nullptr));
  if (!trust || !untrusted || !ctx) {
    ::SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
    return false;
  }
  std::vector<CertContextRef> keep_ca = ca->Certificates();
  std::vector<CertContextRef> keep_my = my->Certificates();
  std::vector<CertContextRef> keep_extra =
      params.additional ? params.additional->Certificates() : std::vector<CertContextRef>{};
  for (auto* list : {&keep_ca, &keep_my, &keep_extra}) {
    for (const CertContextRef& c : *list) sk_X509_push(untrusted.get(), c->x509());
  }

  DWORD errors = 0;
  if (X509_STORE_CTX_init(ctx.get(), trust.get(), cert->x509(), untrusted.get()) != 1) {
    ::SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
    return false;
  }
  X509_STORE_CTX_set_app_data(ctx.get(), &errors);
  X509_STORE_CTX_set_verify_cb(ctx.get(), CollectFinding);
  X509_VERIFY_PARAM* vp = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_time(vp, static_cast<time_t>(params.time));
  if (X509_verify_cert(ctx.get()) < 0) errors |= CERT_TRUST_INVALID_EXTENSION;

  X509StackPtr built(X509_STORE_CTX_get1_chain(ctx.get()));
  int n = built ? sk_X509_num(built.get()) : 0;
  out->certs.push_back(cert);
  for (int i = 1; i < n; ++i) {
    X509* x = sk_X509_value(built.get(), i);
    X509_up_ref(x);
    CertContextRef c = CertContext::FromX509(x);
    if (!c) {
      ::SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
      return false;
    }
    out->certs.push_back(std::move(c));
  }

  DWORD info = 0;
  for (size_t i = 0; i < out->certs.size(); ++i) {
    X509* x = out->certs[i]->x509();
    if (i + 1 < out->certs.size()) {
      info |= IssuerMatchBits(x, out->certs[i + 1]->x509());
    } else if (X509_self_signed(x, 0) == 1) {
      info |= IssuerMatchBits(x, x) | CERT_TRUST_IS_SELF_SIGNED;
    }
  }

  if (params.flags & CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT) {
    std::vector<CrlContextRef> crls;
    AddCrls(&crls, params.additional);
    AddCrls(&crls, ca);
    AddCrls(&crls, root);
    out->has_revocation_info = true;
    out->element_crls.resize(out->certs.size());
    for (size_t i = 0; i < out->certs.size(); ++i) {
      const CertContext& c = *out->certs[i];
      bool top = i + 1 == out->certs.size();
      if (top && X509_self_signed(c.x509(), 0) == 1) break;  // the root is not checked
      const CertContext* issuer = top ? nullptr : out->certs[i + 1].get();
      CrlSelection sel = SelectCrl(c, issuer, crls, params.time);
      CrlSelection delta;
      if (sel.crl) delta = SelectDeltaCrl(c, *issuer, *sel.crl, crls, params.time);
      if (sel.verdict == CrlVerdict::kRevoked || delta.verdict == CrlVerdict::kRevoked) {
        errors |= CERT_TRUST_IS_REVOKED;
      }
      if (sel.verdict == CrlVerdict::kNoCrl) {
        errors |= CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
      }
      out->element_crls[i] = ChainElementCrls{std::move(sel.crl), std::move(delta.crl)};
    }
    out->end_base_crl = out->element_crls.front().base;
  }
  out->error_status = errors;
  out->info_status = info;
  ::SetLastError(entry_error);
  return true;
}

void ForgetKeptTrustStore() {
  KeptTrustStore& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.store.reset();
  kept.anchors.clear();
}

}  // namespace platform::crypt
