// A signer's time stamps validated in generation-time order: each one's TSA certificate and
// validation data judged at the moment the next one was made, the newest one now.
#include "crypto/timestamp/time_stamp_chain.h"

#include <algorithm>
#include <memory>

#include "crypto/cms/signed_message.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/validation/chain_check.h"
#include "crypto/validation/validation_data.h"
#include "platform/sys/system_time.h"

namespace vardec::timestamp {

namespace {

// Empty entries become null pointers, which CompareTimeStampTime puts first.
bool GoesBefore(const OwnedTimeStamp& a, const OwnedTimeStamp& b) {
  return CompareTimeStampTime(AsTimeStamp(a.get()), AsTimeStamp(b.get()));
}

// CollectTokenData: the validation data carried by the token's own signer.
LONG CollectTokenData(CCryptoContext& engine, const CTimeStamp& stamp, LONG options, LONG* info) {
  DWORD parse_error = 0;
  std::unique_ptr<vardec::cms::SignedMessage> token =
      vardec::cms::SignedMessage::Parse(stamp.Token(), &parse_error);
  // A parse failure without its own number still reports a decode failure.
  if (!token) return parse_error ? static_cast<LONG>(parse_error) : kMsgAsnDecodeFailed;
  return vardec::validation::CollectValidationData(engine, token->parsed(), vdTimeStamp, 0, options,
                                                   info);
}

}  // namespace

LONG ValidateTimeStampChain(CCryptoContext& engine, CSignatureSlot& slot, LONG signer,
                            LONG* info) {
  std::vector<OwnedTimeStamp>& archives = slot.archivalTimeStamps;
  // Stable, so stamps of equal genTime keep the order they were added in.
  if (archives.size() > 1) std::stable_sort(archives.begin(), archives.end(), GoesBefore);

  const LONG options = engine.CfgVerifyTimeStamp;
  const bool collect = (options & (vdVerifyTimeStampWithCompleteValidationDataReferences |
                                   vdVerifyTimeStampEXtendedLong)) != 0;
  const bool chain =
      (options & (vdVerifyTimeStampCertChain | vdVerifyTimeStampCertChainAndRevocation)) != 0;
  // With neither kind of check asked for, nothing is examined, not even whether a signature time
  // stamp exists.
  if (!collect && !chain) return kMsgSuccess;
  const CTimeStamp* signature_stamp = AsTimeStamp(slot.signatureTimeStamp.get());
  if (signature_stamp == nullptr) return kMsgSignatureTimeStampMissing;

  // q0 is the signature time stamp, q1 .. qn the archive time stamps in their sorted order.
  const std::size_t n = archives.size();
  // There are n + 1 rounds. With two archive stamps, the signature stamp is judged at
  // archives[0]'s genTime, archives[0] at archives[1]'s, and archives[1] at the current time.
  for (std::size_t k = 0; k <= n; ++k) {
    // For k ≥ 1 this entry was already checked non-null as `next` in the round before.
    const CTimeStamp* q = k == 0 ? signature_stamp : AsTimeStamp(archives[k - 1].get());
    if (k < n) {
      const CTimeStamp* next = AsTimeStamp(archives[k].get());
      // Empty entries sort first, so one shows up as archives[0] and ends the loop in round 0,
      // before anything is validated.
      if (next == nullptr) return kMsgArchiveTimeStampMissing;
      FILETIME next_time{};
      if (LONG e = next->GenTimeToFileTime(&next_time)) {
        *info = kMsgInfoArchiveTimeStamp;
        // k is the index in archives of the stamp whose genTime failed to parse.
        slot.currentArchival = static_cast<LONG>(k);
        return e;
      }
      // The collection and chain check below run with this as the operation time.
      engine.operationTime = next_time;
    } else {
      GetSystemTimeAsFileTime(&engine.operationTime);
    }
    LONG e = kMsgSuccess;
    const bool last = k == n;
    // Round n with bit 64 skips the collection but still checks the chain.
    if (collect && !(last && (options & vdVerifyTimeStampNoCAndXLForLastArchiveTimeStamp))) {
      e = CollectTokenData(engine, *q, options, info);
    }
    if (e == kMsgSuccess && chain) {
      e = vardec::validation::CheckCertificateChain(engine, q->tsaCert, info, 1, signer);
    }
    if (e != kMsgSuccess) {
      if (k == 0) {
        *info = kMsgInfoSignatureTimeStamp;
      } else {
        *info = kMsgInfoArchiveTimeStamp;
        // Archive stamp q is archives[k - 1].
        slot.currentArchival = static_cast<LONG>(k - 1);
      }
      return e;
    }
  }
  return kMsgSuccess;
}

}  // namespace vardec::timestamp
