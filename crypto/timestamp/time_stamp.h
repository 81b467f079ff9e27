// CTimeStamp: one RFC 3161 exchange (the request, the response with its token, and what the
// check of the token's signature learnt), its generation-time texts and the order of time
// stamps by generation time.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asn1/asn_timestamp.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/engine_handles.h"

namespace vardec::cms {
class SignedMessage;  // a signed message read once (crypto/cms)
}

class CTimeStamp final : public TimeStampObject {
 public:
  CTimeStamp();
  ~CTimeStamp() override;
  CTimeStamp(const CTimeStamp&) = delete;
  CTimeStamp& operator=(const CTimeStamp&) = delete;

  // Reset: clears every field (request, response, the TSA certificate, the token signatory's
  // hash and attributes), so nothing of an earlier token is reported for a later one. The
  // responder's signatories stay: they live until the next CreateTimeStampRespInit.
  void Reset();

  // RequestTimeStamp: obtains a token over the finished `hash` from the configured TSA and
  // checks it (CheckTokenAgainstRequest). 0 or a message number; *info the additional
  // information (the HTTP status of a refused request). The exchange's attempts and every
  // other exchange of the same call draw from the call's one network budget
  // (NetworkCallDeadline, started anew for each file of a list); with none left, 7500. What was
  // received stays here.
  LONG RequestTimeStamp(CCryptoContext& engine, IAsnHash& hash, bool skip, DWORD flags,
                        LONG* info);
  // TakeToken: a copy of the token `der` becomes this object's token (a response without
  // status). 0, 2, or the token decoder's number (the object is then empty).
  LONG TakeToken(std::span<const BYTE> der);
  // CheckTokenAgainstRequest: the token's imprint (7005), nonce (7006) and policy (7007) against
  // the request's, then VerifyTokenSignature. 7001 without a token imprint, 6 without a request
  // imprint.
  LONG CheckTokenAgainstRequest(CCryptoContext& engine, bool skip, DWORD flags, LONG* info);
  // VerifyTokenSignature: the token's signature (7008), its TSA certificate (4003 not found,
  // 7008 without the timeStamping usage) and, by CfgVerifyTimeStamp, the certificate's chain
  // and the ESS signing-certificate attribute. 6 without a token, 23 unreadable.
  LONG VerifyTokenSignature(CCryptoContext& engine, bool skip, DWORD flags, LONG* info);
  // BuildResponse (responder): decodes `der` into `request` (no read past it), checks it
  // against `policy_oid` (imprint lengths from `engine`'s hash table) and encodes `response`:
  // granted with a token of serial number `serial` signed by tokenSigners (with the TSA's
  // certificate when certReq asks), or a rejection whose failInfo says why the request was
  // refused. 0 or the encoder's number; 6 without signatories.
  LONG BuildResponse(const CCryptoContext& engine, std::span<const BYTE> der, ULONGLONG serial,
                     const char* policy_oid);

  // VerifyTokenFromMessage: this token (the signature time stamp of signer `signer` of
  // `message`) must stamp that signer's signature value: 7001 without a TSTInfo imprint, 23 no
  // such signer, 7005 another imprint, then VerifyTokenSignature (its TSA certificate's chain
  // skipped with vdVerifySignatureArchival in CfgVerify, archive validation checks it later).
  // 0 or the number; on failure *info is 1512.
  LONG VerifyTokenFromMessage(CCryptoContext& engine, const vardec::cms::SignedMessage& message,
                              DWORD flags, LONG signer, LONG* info);

  // GenTimeToFileTime / GenTimeToText: the token's genTime (see GenTimeTextToFileTime).
  LONG GenTimeToFileTime(FILETIME* out) const;
  LONG GenTimeToText(std::string* out, bool local) const;
  // Token, TstInfo: the token's bytes (empty when none) and its TSTInfo.
  std::span<const BYTE> Token() const;
  const CAsnTSTInfo& TstInfo() const { return response.timeStampToken.tstInfo; }
  bool HasToken() const { return response.timeStampToken.data != nullptr; }

  // TimeStampObject.
  bool GenerationTime(FILETIME* out) const override { return GenTimeToFileTime(out) == 0; }
  const platform::crypt::CertContext* SignerCert() const override { return tsaCert.get(); }

  CAsnTimeStampReq request;
  CAsnTimeStampResp response;
  SHORT tokenSignatureHashAlgorithm = 0;
  CertContextRef tsaCert;
  std::optional<std::vector<AuthAttribute>> tokenAuthAttributes;
  // tokenSigners: the responder's pair of signatories; set only on the engine's responder.
  std::unique_ptr<IAsnTokenSigner> tokenSigners;

 private:
  std::vector<BYTE> tokenBytes_;  // a token taken alone (TakeToken)
};

// GenTimeTextToFileTime: a GeneralizedTime text "YYYYMMDDhhmmss[.f...]Z" as a UTC FILETIME, the
// fraction's first seven digits in 100 ns units. 0, or 7003 for a shorter text, no final Z, no
// '.' before a fraction, or an impossible date.
LONG GenTimeTextToFileTime(std::string_view text, FILETIME* out);
// GenTimeTextToText: the same time as "Y-MM-DD hh:mm:ss" (UTC, or local with `local`), with
// ",<fraction digits as written>" when there is a fraction. 0 or 7003.
LONG GenTimeTextToText(std::string_view text, bool local, std::string* out);

// CompareTimeStampTime: whether `a` goes before `b` by genTime: a strict weak order in which
// null objects come first (two nulls are equal) and those whose time does not parse last.
bool CompareTimeStampTime(const CTimeStamp* a, const CTimeStamp* b);

// CTsaSettings: the TSA of one exchange, from the registry (TsaServer, TsaPolicy) or the
// built-in defaults.
struct CTsaSettings {
  std::string url;      // as sent: the scheme in lower case, no user name or password
  bool secure = false;  // https
  std::string host;
  int port = 0;
  std::string path;
  std::string userAgent;
  std::optional<std::string> policy;  // none: the request carries no reqPolicy

  // LoadTsaSettings: 0, or 7002 for a URL that is not http(s)://[user@]host[:port][/path] (the
  // scheme in any case).
  LONG LoadTsaSettings();
};

// AsTimeStamp: the time-stamp side's object behind an engine handle, or null.
CTimeStamp* AsTimeStamp(TimeStampObject* object);
const CTimeStamp* AsTimeStamp(const TimeStampObject* object);
