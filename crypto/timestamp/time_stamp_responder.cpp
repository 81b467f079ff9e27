// The time-stamping authority: the responder's set-up, the answer to one request
// (CTimeStamp::BuildResponse) and the byte arrays of the COM members around it.
#include "crypto/timestamp/time_stamp_responder.h"

#include <cstring>
#include <new>
#include <string>

#include "crypto/certs/default_certs.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/time_stamp.h"
#include "platform/com/variant.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"

namespace {

// RequestBytes: the bytes of a one-dimensional byte array (none for a null array). False for
// an array of another shape; `access` is then not taken.
bool RequestBytes(SAFEARRAY* array, std::span<const BYTE>* bytes, bool* access) {
  *bytes = {};
  *access = false;
  if (array == nullptr) return true;
  if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return false;
  *access = true;
  *bytes = std::span<const BYTE>(static_cast<const BYTE*>(data), array->rgsabound[0].cElements);
  return true;
}

// NewByteArray: a new byte array (lower bound 0) holding `bytes`; null without memory.
SAFEARRAY* NewByteArray(const BYTE* bytes, DWORD size) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (array == nullptr) return nullptr;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  if (size > 0) std::memcpy(data, bytes, size);
  SafeArrayUnaccessData(array);
  return array;
}

}  // namespace

LONG CTimeStamp::BuildResponse(const CCryptoContext& engine, std::span<const BYTE> der,
                               ULONGLONG serial, const char* policy_oid) {
  if (!tokenSigners) return kMsgInternalError;
  request.Reset();
  response.Reset();
  // The request is copied so that the answer never refers to the caller's array, and its
  // decoder is bounded by the copy's size.
  DWORD status = der.size() > 0xFFFFFF00u ? kAsnDecodeError
                                          : request.Allocate(static_cast<DWORD>(der.size()));
  if (!status) {
    if (!der.empty()) std::memcpy(request.MutableData(), der.data(), der.size());
    status = request.Decode(1, 0);
  }
  if (!status) {
    status = request.Validate(policy_oid, [&engine](const char* oid, DWORD* length) {
      return static_cast<DWORD>(engine.HashLengthFromOid(oid, length));
    });
  }
  // A refused request is answered, not failed: its number chooses the failInfo.
  const bool cert_req = status == 0 && request.certReq.value;
  return static_cast<LONG>(
      response.Encode(status, 1, policy_oid, request, serial, cert_req, *tokenSigners));
}

namespace vardec::timestamp {

HandlerRegistry<ResponderSignersMaker>& ResponderSignersMakers() {
  static HandlerRegistry<ResponderSignersMaker> makers;
  return makers;
}

LONG CreateTimeStampRespInit(CCryptoContext& engine, SHORT language, SHORT signature_hash,
                             SHORT cert_hash) {
  SetLastError(0);
  const auto finish = [&engine](LONG e) {
    engine.lastError.Set(e, 0);
    return e;
  };
  engine.responder.reset();
  std::vector<CSignatureSlot> slots(1);
  LONG number = 0;
  slots[0].signingCert =
      vardec::certs::LoadDefaultCert(engine, &number, vdCertTimeStampingAuthority, 0);
  if (!slots[0].signingCert) return finish(number ? number : kMsgTimeStampingAuthorityCertNotSet);
  auto made = std::make_unique<CTimeStamp>();
  CTimeStamp& responder = *made;
  engine.responder = OwnedTimeStamp(std::move(made));
  const ResponderSignersMaker make = ResponderSignersMakers().Find(vdTimeStamp);
  LONG e = make ? make(engine, slots, signature_hash, cert_hash, &responder.tokenSigners)
                : kMsgInternalError;
  if (!e) e = engine.SetCfgLanguageNumber(language);
  if (!e) e = engine.SetCfgSignatureHashAlgorithmNumber(signature_hash);
  if (!e) e = engine.SetCfgSigningCertificateHashAlgorithmNumber(cert_hash);
  // A responder whose set-up failed stays, but never signs: it answers 6 like none.
  if (e) responder.tokenSigners.reset();
  return finish(e);
}

LONG CreateTimeStampResp(CCryptoContext& engine, SAFEARRAY* request, ULONGLONG serial,
                         BSTR policy_oid, SAFEARRAY** response) {
  SetLastError(0);
  const auto finish = [&engine](LONG e) {
    engine.lastError.Set(e, 0);
    return e;
  };
  *response = nullptr;
  CTimeStamp* responder = AsTimeStamp(engine.responder.get());
  if (responder == nullptr || !responder->tokenSigners) return finish(kMsgInternalError);
  std::u16string_view wide(policy_oid ? policy_oid : u"", SysStringLen(policy_oid));
  wide = wide.substr(0, wide.find(u'\0'));  // the text as a C caller passes it
  if (wide.empty()) return finish(kMsgEmptyString);
  std::string policy;
  try {
    bool converted = true;
    policy = platform::text::FromUtf16(wide, CP_ACP, &converted);
    if (!converted) return finish(kMsgStringConversionError);
  } catch (const std::bad_alloc&) {
    return finish(kMsgOutOfMemory);
  }
  std::span<const BYTE> bytes;
  bool access = false;
  if (!RequestBytes(request, &bytes, &access)) return finish(kMsgInternalError);
  const LONG e = responder->BuildResponse(engine, bytes, serial, policy.c_str());
  if (access) SafeArrayUnaccessData(request);
  if (e) return finish(e);
  const CAsnTimeStampResp& answer = responder->response;
  *response = NewByteArray(answer.data, answer.length);
  return finish(*response ? 0 : kMsgOutOfMemory);
}

}  // namespace vardec::timestamp
