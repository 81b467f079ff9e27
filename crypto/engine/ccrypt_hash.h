// CCryptHash: every digest of the crypto module and the ASN.1 library (MD2 ... SHA-512), named
// by hash number, OID or platform algorithm identifier; OpenSSL EVP in the module's library
// context (platform::crypt::LibraryContext()), and our own MD2.
#pragma once

#include <memory>

#include "asn1/asn_hash.h"
#include "crypto/engine/md2.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/win_types.h"

class TimeStampObject;  // crypto/engine/engine_handles.h
class CAsnSignedData;   // asn1/asn_signed_data.h
template <class T>
class CAsnContentInfo;

// Platform algorithm identifiers of the digests.
inline constexpr DWORD CALG_MD2 = 0x8001;
inline constexpr DWORD CALG_MD4 = 0x8002;
inline constexpr DWORD CALG_MD5 = 0x8003;
inline constexpr DWORD CALG_SHA1 = 0x8004;
inline constexpr DWORD CALG_SHA_256 = 0x800C;
inline constexpr DWORD CALG_SHA_384 = 0x800D;
inline constexpr DWORD CALG_SHA_512 = 0x800E;

class CCryptHash : public IAsnHash {
 public:
  CCryptHash() = default;
  CCryptHash(const CCryptHash&) = delete;
  CCryptHash& operator=(const CCryptHash&) = delete;
  ~CCryptHash() override = default;

  // Begin: drops any value and open digest, opens a new one of `algId`. 8 when refused.
  DWORD Begin(DWORD algId);
  // BeginByNumber: Begin of a VdHashAlgorithms number; 42 unknown or SHA-224 (5), 8.
  DWORD BeginByNumber(SHORT number);
  // BeginByOid: Begin of a dotted OID; 42 unknown, 8.
  DWORD BeginByOid(const char* oid);
  // Update: drops a finished value, feeds `length` octets. 6 no open digest, 8 failure.
  DWORD Update(const BYTE* bytes, DWORD length);
  // Finish: the digest into `value` (0 at once when there is one). 6 no open digest, 8, 2; on
  // failure nothing is kept.
  DWORD Finish();
  // ComputeBy*: Begin, one Update, Finish; the first error.
  DWORD ComputeByNumber(SHORT number, const BYTE* bytes, DWORD length);
  DWORD ComputeByAlgId(DWORD algId, const BYTE* bytes, DWORD length);
  DWORD ComputeByOid(const char* oid, const BYTE* bytes, DWORD length) override;
  // ComputeArchiveTimeStampImprint: feeds the archive-time-stamp input of signer `signatory` of
  // `contentInfo` into the digest already begun, then Finish. The spans come straight from the
  // message `contentInfo` points into; with vdDetached in `flags` the detached content is the
  // engine's lastMessage. Not `selective` (creating a stamp): every unsigned attribute as
  // encoded; `selective` (verifying the stamp at `excluded`): the attributes before it, which
  // the signer held when it was made (`reference`, the stamp's object, is not read). 0; 1016 no
  // such signer; 44 vdDetached with eContent, 24 without vdDetached and without eContent; the
  // token reader's number for an archive attribute before `excluded` that does not decode; the
  // hash errors.
  DWORD ComputeArchiveTimeStampImprint(const CAsnContentInfo<CAsnSignedData>& contentInfo,
                                       DWORD flags, DWORD signatory, DWORD excluded,
                                       bool selective, const TimeStampObject* reference);
  // ComputeArchiveTimeStampImprintByNumber / ...ByOid: BeginByNumber or BeginByOid, then the
  // imprint; the first error.
  DWORD ComputeArchiveTimeStampImprintByNumber(SHORT number,
                                               const CAsnContentInfo<CAsnSignedData>& contentInfo,
                                               DWORD flags, DWORD signatory, DWORD excluded,
                                               bool selective, const TimeStampObject* reference);
  DWORD ComputeArchiveTimeStampImprintByOid(const char* oid,
                                            const CAsnContentInfo<CAsnSignedData>& contentInfo,
                                            DWORD flags, DWORD signatory, DWORD excluded,
                                            bool selective, const TimeStampObject* reference);
  // GetAlgorithmOid: the OID of `algorithm` (a constant, not freed); 42 outside the table.
  DWORD GetAlgorithmOid(const char** oid) override;

  const BYTE* HashValue() const override { return value.get(); }
  DWORD HashValueLength() const override { return valueLength; }

  std::unique_ptr<BYTE[]> value;
  DWORD valueLength = 0;
  DWORD algorithm = 0;

 private:
  // The open digest: OpenSSL's, or our MD2.
  struct Handle {
    platform::crypt::EvpMdCtxPtr evp;
    std::unique_ptr<Md2Context> md2;
    bool open() const { return evp || md2; }
  };
  void DropValue();
  Handle hashHandle;
};

// InstallCryptHashForAsn: makes CCryptHash the hash service of the ASN.1 library's encoders.
void InstallCryptHashForAsn();
