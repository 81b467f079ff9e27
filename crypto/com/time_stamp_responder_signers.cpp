// The responder's two signatories, made by the signing side for the time-stamp side (which
// never uses the signing side itself): the TSA's certificate and key without and with the
// certificate in the token, signing a TSTInfo through the engine's signed-message encoder.
#include <memory>

#include "crypto/create/create_sign.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/timestamp/time_stamp_responder.h"

namespace {

class ResponderSigners final : public IAsnTokenSigner {
 public:
  explicit ResponderSigners(CCryptoContext& engine) : engine_(engine) {}

  // Build: entry 0 adds no certificate to the message, entry 1 the TSA's; both without
  // signingTime. 0 or the signing side's number.
  LONG Build(std::vector<CSignatureSlot>& slots, SHORT signature_hash, SHORT cert_hash) {
    const LONG add_certs[] = {vdAddCertNone, vdAddCertSignature};
    for (int i = 0; i < 2; ++i) {
      if (LONG e = entries_[i].Build(add_certs[i], slots, nullptr, vdSignTSTInfo, signature_hash,
                                     cert_hash, engine_.CfgSign, &engine_.log,
                                     engine_.keyCache.get(), &engine_))
        return vardec::RefineSignNumber(e);
    }
    return 0;
  }

  DWORD SignTstInfo(const BYTE* octet_string, DWORD length, bool with_certificate,
                    std::vector<BYTE>* token) override {
    LONG info = 0;
    return static_cast<DWORD>(vardec::create::EncodeSignedMessage(
        engine_, octet_string, length, token, entries_[with_certificate ? 1 : 0],
        vdSignTSTInfo | vdDer, &info));
  }

 private:
  CCryptoContext& engine_;  // owns the responder that owns this object
  CSignedEncodeInfo entries_[2];
};

LONG MakeResponderSigners(CCryptoContext& engine, std::vector<CSignatureSlot>& slots,
                          SHORT signature_hash, SHORT cert_hash,
                          std::unique_ptr<IAsnTokenSigner>* out) {
  auto signers = std::make_unique<ResponderSigners>(engine);
  if (LONG e = signers->Build(slots, signature_hash, cert_hash)) return e;
  *out = std::move(signers);
  return 0;
}

const vardec::Registration<vardec::timestamp::ResponderSignersMaker> kMaker(
    vardec::timestamp::ResponderSignersMakers(), vdTimeStamp, &MakeResponderSigners);

}  // namespace
