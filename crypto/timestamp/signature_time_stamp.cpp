// Reading the time stamps of a signed message's signers, and checking a signature time stamp
// against the signature value it stamps.
#include "crypto/timestamp/signature_time_stamp.h"

#include <string_view>

#include "asn1/asn_oids.h"
#include "crypto/cms/signed_message.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "platform/sys/last_error.h"

namespace {

using vardec::cms::AttributeView;
using vardec::cms::SignerView;

const SignerView* SignerAt(const vardec::cms::SignedMessage& message, LONG signer) {
  return signer >= 0 ? message.Signer(static_cast<std::size_t>(signer)) : nullptr;
}

// TokenOf: a new object holding the attribute's first value as a token, or null when it has
// none or it does not decode.
std::unique_ptr<CTimeStamp> TokenOf(const AttributeView& attribute) {
  if (attribute.values.empty()) return nullptr;
  auto stamp = std::make_unique<CTimeStamp>();
  if (stamp->TakeToken(attribute.values.front()) != 0) return nullptr;
  return stamp;
}

}  // namespace

namespace vardec::timestamp {

std::unique_ptr<CTimeStamp> GetSignatureTimeStamp(const vardec::cms::SignedMessage& message,
                                                  LONG signer) {
  const DWORD kept = GetLastError();
  std::unique_ptr<CTimeStamp> found;
  if (const SignerView* s = SignerAt(message, signer)) {
    for (const AttributeView& attribute : s->unsignedAttributes) {
      if (attribute.oid != kAsnOidSignatureTimeStamp) continue;
      if ((found = TokenOf(attribute))) break;
    }
  }
  SetLastError(kept);
  return found;
}

std::unique_ptr<CTimeStamp> GetLatestTimeStamp(const vardec::cms::SignedMessage& message,
                                               LONG signer, LONG* attribute, std::string* type) {
  std::unique_ptr<CTimeStamp> best;
  const SignerView* s = SignerAt(message, signer);
  if (s == nullptr) return nullptr;
  for (std::size_t j = 0; j < s->unsignedAttributes.size(); ++j) {
    const AttributeView& a = s->unsignedAttributes[j];
    if (a.oid != kAsnOidSignatureTimeStamp && a.oid != kAsnOidArchiveTimeStampV2) continue;
    std::unique_ptr<CTimeStamp> candidate = TokenOf(a);
    // Of equal genTimes (a TSA that gives whole seconds) the later attribute was added later:
    // an archive time stamp over the signature time stamp beside it.
    if (!candidate || (best && CompareTimeStampTime(candidate.get(), best.get()))) continue;
    best = std::move(candidate);
    *attribute = static_cast<LONG>(j);
    *type = a.oid;
  }
  return best;
}

}  // namespace vardec::timestamp

LONG CTimeStamp::VerifyTokenFromMessage(CCryptoContext& engine,
                                        const vardec::cms::SignedMessage& message, DWORD flags,
                                        LONG signer, LONG* info) {
  const LONG e = [&]() -> LONG {
    const char* oid = TstInfo().messageImprint.hashAlgorithm.algorithm.text.get();
    if (!TstInfo().messageImprint.data || oid == nullptr) return kMsgTimeStampNotFound;
    const SignerView* s = SignerAt(message, signer);
    if (s == nullptr) return kMsgDecodeFailed;
    // RFC 3161 appendix A: the imprint is over the value octets of the SignerInfo's signature.
    CCryptHash hash;
    if (DWORD h = hash.ComputeByOid(oid, s->signature.data(),
                                    static_cast<DWORD>(s->signature.size())))
      return static_cast<LONG>(h);
    if (DWORD h = request.messageImprint.Encode(hash)) return static_cast<LONG>(h);
    const bool archival = (engine.CfgVerify & vdVerifySignatureArchival) != 0;
    return CheckTokenAgainstRequest(engine, archival, flags, info);
  }();
  if (e) *info = kMsgInfoSignatureTimeStamp;
  return e;
}
