// The module as a time-stamping authority: CreateTimeStampRespInit prepares the engine's
// responder (the TSA's certificate and its two signatories), CreateTimeStampResp answers one DER
// TimeStampReq with a DER TimeStampResp. Members of the COM interface only.
#pragma once

#include <memory>
#include <vector>

#include "asn1/asn_timestamp.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/handler_registry.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

namespace vardec::timestamp {

// ResponderSignersMaker: the pair of signatories of the TSA's certificate in slots[0] (entry 0
// adds no certificate to the token, entry 1 adds the TSA's), signing with `signature_hash`, the
// ESS signing-certificate attribute of `cert_hash` (v1 for SHA-1, else v2) and no signingTime.
// *out receives them only when both are complete. 0 or the signing side's number.
using ResponderSignersMaker = LONG (*)(CCryptoContext& engine, std::vector<CSignatureSlot>& slots,
                                       SHORT signature_hash, SHORT cert_hash,
                                       std::unique_ptr<IAsnTokenSigner>* out);
// ResponderSignersMakers: where the signing side registers its maker, under vdTimeStamp.
// Without one, CreateTimeStampRespInit is 6.
HandlerRegistry<ResponderSignersMaker>& ResponderSignersMakers();

// CreateTimeStampRespInit: a new responder for the default TSA certificate (role 64) and its
// key, then the language and the two hash settings stored through their setters. 0; 3031
// without a TSA certificate (no responder then); the signatories' or a setter's number (the
// responder stays, unable to answer). Leaves {result, 0} in the error record.
LONG CreateTimeStampRespInit(CCryptoContext& engine, SHORT language, SHORT signature_hash,
                             SHORT cert_hash);

// CreateTimeStampResp: the responder's answer to the DER request in `request` (a byte array, read
// no further than its size) with serial number `serial` under the policy `policy_oid`, as a new
// byte array in *response (the caller's). A request that is malformed or asks for what the
// TSA does not serve is answered with a rejection, and the result is still 0. 6 without a
// completed CreateTimeStampRespInit or for an array that is not of bytes; 30 for an empty
// policy; 1 when it cannot be converted; 2; the signing side's number. Leaves {result, 0} in
// the error record.
LONG CreateTimeStampResp(CCryptoContext& engine, SAFEARRAY* request, ULONGLONG serial,
                         BSTR policy_oid, SAFEARRAY** response);

}  // namespace vardec::timestamp
