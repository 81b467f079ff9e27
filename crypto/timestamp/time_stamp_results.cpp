// The LastTimeStamp... getters over the current time stamp.
#include "crypto/timestamp/time_stamp_results.h"

#include "asn1/asn_oids.h"
#include "crypto/certs/cert_text_results.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/validation/signing_cert_attr.h"

namespace vardec::timestamp {

namespace {

// Each getter returns through here, so the number it returns and the one in the engine's error
// record (with information 0) always agree.
LONG Record(LONG number) {
  Engine().lastError.Set(number, 0);
  return number;
}

// Each char becomes one UTF-16 unit, which is exact for ASCII texts such as OIDs, hex digits and
// times.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Token: the current time stamp with a granted token, or the getter's number.
LONG Token(const CTimeStamp** out) {
  // A response whose status is present but not granted yields 7000 before the token is looked for.
  // A stamp without a status, such as a given token, skips that test.
  const CTimeStamp* stamp = CurrentTimeStamp(Engine());
  if (stamp == nullptr) return kMsgTimeStampNotFound;
  if (stamp->response.status.status.data && !stamp->response.Granted())
    return kMsgTimeStampRejected;
  if (!stamp->HasToken()) return kMsgTimeStampNotFound;
  *out = stamp;
  return kMsgSuccess;
}

// Text: a getter of one text of the TSTInfo.
template <class F>
LONG Text(std::u16string* out, F read) {
  // The result is cleared before and again after a failure, so a failed getter leaves it empty.
  // `read` runs only when Token found a token.
  out->clear();
  const CTimeStamp* stamp = nullptr;
  LONG e = Token(&stamp);
  if (!e) e = read(stamp->TstInfo(), out);
  if (e) out->clear();
  return Record(e);
}

// `flags` go straight to BytesToHexText. With 0, a 32-byte SHA-256 imprint becomes 16 groups of
// four digits with 15 separators, 79 characters. With 4, as SN and nonce use, serial 0x80 comes
// out as "80".
LONG Hex(const BYTE* data, DWORD length, DWORD flags, std::u16string* out) {
  std::string text;
  const LONG e = vardec::certs::BytesToHexText(data, length, &text, flags);
  if (!e) *out = Wide(text);
  return e;
}

// Ess: reading `kind` of the ESS attribute `oid` of the token's signatory.
LONG Ess(const char* oid, SHORT kind, std::u16string* text, SHORT* number) {
  // Unlike the TSTInfo getters, this makes no status or token test. The attributes kept with the
  // stamp are read even for a rejected response.
  CCryptoContext& e = Engine();
  const CTimeStamp* stamp = CurrentTimeStamp(e);
  if (stamp == nullptr) return Record(kMsgTimeStampNotFound);
  // A reader asked only for a number still gets a text target.
  std::u16string unused;
  return Record(vardec::validation::ReadSigningCertificateAttr(
      e, stamp->tokenAuthAttributes, oid, kind, text ? text : &unused, number));
}

}  // namespace

CTimeStamp* CurrentTimeStamp(CCryptoContext& engine) {
  return AsTimeStamp(engine.CurrentTimeStampObject());
}

CertContextRef CurrentTsaCert(CCryptoContext& engine) {
  const CTimeStamp* stamp = CurrentTimeStamp(engine);
  return stamp ? stamp->tsaCert : nullptr;
}

LONG LastTimeStampVersion(SHORT* out) {
  *out = 0;
  const CTimeStamp* stamp = nullptr;
  LONG e = Token(&stamp);
  // The INTEGER version is narrowed to SHORT; the test expects 1.
  if (!e) *out = static_cast<SHORT>(stamp->TstInfo().version.value);
  return Record(e);
}

LONG LastTimeStampPolicy(std::u16string* out) {
  return Text(out, [](const CAsnTSTInfo& info, std::u16string* text) {
    if (!info.policy.text) return kMsgTimeStampNotFound;
    *text = Wide(info.policy.text.get());
    return kMsgSuccess;
  });
}

LONG LastTimeStampHashAlgorithmOID(std::u16string* out) {
  return Text(out, [](const CAsnTSTInfo& info, std::u16string* text) {
    const char* oid = info.messageImprint.hashAlgorithm.algorithm.text.get();
    if (!oid) return kMsgTimeStampNotFound;
    *text = Wide(oid);
    return kMsgSuccess;
  });
}

LONG LastTimeStampHashAlgorithmNumber(SHORT* out) {
  *out = 0;
  const CTimeStamp* stamp = nullptr;
  LONG e = Token(&stamp);
  if (!e) {
    const char* oid = stamp->TstInfo().messageImprint.hashAlgorithm.algorithm.text.get();
    // A missing OID is looked up as an empty text, so the lookup, not this getter, decides the
    // number (42 for unknown, per the header).
    e = Engine().HashNumberFromOid(oid ? oid : "", out);
  }
  return Record(e);
}

LONG LastTimeStampHashAlgorithmStr(std::u16string* out) {
  return Text(out, [](const CAsnTSTInfo& info, std::u16string* text) {
    const char* oid = info.messageImprint.hashAlgorithm.algorithm.text.get();
    if (!oid) return kMsgTimeStampNotFound;
    // An unknown algorithm is named by its own OID text.
    if (Engine().HashNameFromOid(oid, text) != 0) *text = Wide(oid);
    return kMsgSuccess;
  });
}

LONG LastTimeStampHashedMessage(std::u16string* out) {
  return Text(out, [](const CAsnTSTInfo& info, std::u16string* text) {
    const CAsnOctetString& hash = info.messageImprint.hashedMessage;
    // The OCTET STRING's value is copied out at its own size before being written as hex.
    std::vector<BYTE> value(static_cast<size_t>(hash.ValueSize()));
    hash.CopyValue(value.data());
    return Hex(value.data(), static_cast<DWORD>(value.size()), 0, text);
  });
}

LONG LastTimeStampSN(std::u16string* out) {
  return Text(out, [](const CAsnTSTInfo& info, std::u16string* text) {
    const BYTE* p = info.serialNumber.content;
    DWORD n = info.serialNumber.header.value;
    if (!p || n == 0) return kMsgTimeStampNotFound;
    if (n > 1 && p[0] == 0x00) {  // the sign octet of a positive INTEGER is no digit
      ++p;
      --n;
    }
    // Serial 0x80 is encoded 02 02 00 80: n is 2 and p[0] is 00, so only 80 is printed. A
    // one-octet 00, serial zero, is kept because of the n > 1 test.
    return Hex(p, n, 4, text);
  });
}

LONG LastTimeStampTimeGeneralized(std::u16string* out) {
  return Text(out, [](const CAsnTSTInfo& info, std::u16string* text) {
    // A missing genTime counts as a bad time, not a missing stamp. Otherwise the raw
    // GeneralizedTime octets are returned as they are, at their header length.
    if (!info.genTime.content) return kMsgTimeStampTimeFormat;
    *text = Wide(std::string(reinterpret_cast<const char*>(info.genTime.content),
                             info.genTime.header.value));
    return kMsgSuccess;
  });
}

namespace {

// The UTC and local getters share the Token test and differ only in what GenTimeToText is asked
// for.
LONG TimeText(std::u16string* out, bool local) {
  out->clear();
  const CTimeStamp* stamp = nullptr;
  LONG e = Token(&stamp);
  std::string text;
  if (!e) e = stamp->GenTimeToText(&text, local);
  if (!e) *out = Wide(text);
  return Record(e);
}

}  // namespace

LONG LastTimeStampTimeUTC(std::u16string* out) { return TimeText(out, false); }
LONG LastTimeStampTimeLocal(std::u16string* out) { return TimeText(out, true); }

LONG LastTimeStampNonce(std::u16string* out) {
  return Text(out, [](const CAsnTSTInfo& info, std::u16string* text) {
    // The nonce's content octets go out unchanged, including a leading 00 sign octet, which
    // openssl's text leaves out.
    if (!info.nonce.content) return kMsgTimeStampNonceNotSet;
    return Hex(info.nonce.content, info.nonce.header.value, 4, text);
  });
}

LONG LastTimeStampSignatureHashAlgorithmNumber(SHORT* out) {
  // No Token test: the value is whatever the last signature check stored, and 0 when there is no
  // current time stamp.
  const CTimeStamp* stamp = CurrentTimeStamp(Engine());
  *out = stamp ? stamp->tokenSignatureHashAlgorithm : 0;
  return Record(stamp ? kMsgSuccess : kMsgTimeStampNotFound);
}

LONG LastTimeStampSignatureHashAlgorithmOID(std::u16string* out) {
  const CTimeStamp* stamp = CurrentTimeStamp(Engine());
  if (stamp == nullptr) return Record(kMsgTimeStampNotFound);
  return Record(Engine().HashOidBstrFromNumber(stamp->tokenSignatureHashAlgorithm, out));
}

LONG LastTimeStampSignatureHashAlgorithmStr(std::u16string* out) {
  const CTimeStamp* stamp = CurrentTimeStamp(Engine());
  if (stamp == nullptr) return Record(kMsgTimeStampNotFound);
  return Record(Engine().HashNameFromNumber(stamp->tokenSignatureHashAlgorithm, out));
}

// The kinds passed to the reader are 1 for the hash text, 2 for the algorithm OID, 3 for its
// number (text null) and 4 for its name. SigningCertificate v1 is asked only for its hash.
LONG LastTimeStampAuthAttrSigningCertificateHash(std::u16string* out) {
  return Ess(kAsnOidSigningCertificate, 1, out, nullptr);
}
LONG LastTimeStampAuthAttrSigningCertificateV2Hash(std::u16string* out) {
  return Ess(kAsnOidSigningCertificateV2, 1, out, nullptr);
}
LONG LastTimeStampAuthAttrSigningCertificateV2HashAlgorithmOID(std::u16string* out) {
  return Ess(kAsnOidSigningCertificateV2, 2, out, nullptr);
}
LONG LastTimeStampAuthAttrSigningCertificateV2HashAlgorithmNumber(SHORT* out) {
  return Ess(kAsnOidSigningCertificateV2, 3, nullptr, out);
}
LONG LastTimeStampAuthAttrSigningCertificateV2HashAlgorithmStr(std::u16string* out) {
  return Ess(kAsnOidSigningCertificateV2, 4, out, nullptr);
}

}  // namespace vardec::timestamp
