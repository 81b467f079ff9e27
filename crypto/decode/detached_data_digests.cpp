// DetachedDataDigests: one streaming digest per distinct algorithm of the signers, fed every
// piece the data read hands on.
#include "crypto/decode/detached_data_digests.h"

#include <algorithm>
#include <string>

#include "crypto/cms/signed_message.h"
#include "crypto/engine/algorithm_tables.h"

namespace vardec::decode {

DetachedDataDigests::DetachedDataDigests(std::span<const BYTE> signature) {
  observer_.read = &Read;
  observer_.release = &Release;
  observer_.context = this;
  DWORD error = 0;
  const std::unique_ptr<cms::SignedMessage> message = cms::SignedMessage::Parse(signature, &error);
  // When the signature is no signed message, workers_ stays empty, so observer() is null and
  // Finish returns no digests.
  if (!message) return;
  std::vector<std::string> oids;
  for (std::size_t i = 0; i < message->SignerCount(); ++i) {
    const std::string& oid = message->Signer(i)->digestOid;
    const HashAlgorithm* hash = oid.empty() ? nullptr : FindHashByOid(oid);
    if (hash == nullptr || hash->alg_id == 0) continue;
    // Signers that share an algorithm share one worker, so two SHA-256 signers give a single
    // entry.
    if (std::find(oids.begin(), oids.end(), oid) != oids.end()) continue;
    // A fifth distinct algorithm ends the scan, and later signers are not looked at.
    if (oids.size() == kMaxWorkers) break;
    oids.push_back(oid);
  }
  for (std::string& oid : oids) workers_.push_back(std::make_unique<StreamingDigest>(oid));
}

void DetachedDataDigests::Read(void* context, const BYTE* bytes, DWORD size) {
  auto* self = static_cast<DetachedDataDigests*>(context);
  if (self->first_ == nullptr) self->first_ = self->next_ = bytes;
  // A piece that does not start where the last one ended marks the data as not in place for good,
  // for example one at p+90 after 100 bytes at p.
  if (bytes != self->next_) self->in_place_ = false;
  self->next_ = bytes + size;
  self->fed_ += size;
  for (const std::unique_ptr<StreamingDigest>& worker : self->workers_) worker->Feed(bytes, size);
}

void DetachedDataDigests::Release(void* context) {
  // Each worker stops after the piece it is on; nothing reads the buffer afterwards.
  static_cast<DetachedDataDigests*>(context)->workers_.clear();
}

std::vector<cms::ContentDigest> DetachedDataDigests::Finish(const BYTE* data, std::size_t size) {
  std::vector<cms::ContentDigest> digests;
  // Digests count only if the fed pieces ran contiguously from `data` and came to exactly `size`
  // bytes.
  const bool covers = in_place_ && first_ == data && fed_ == size;
  for (const std::unique_ptr<StreamingDigest>& worker : workers_) {
    auto [value, count] = worker->Finish();
    if (covers && count == size && !value.empty()) {
      digests.push_back({worker->oid(), std::move(value), data, size});
    }
  }
  // With the workers cleared, a second Finish returns nothing.
  workers_.clear();
  return digests;
}

}  // namespace vardec::decode
