// DetachedDataDigests: the digests that the signers of a detached signature name, computed on
// workers while the data files are read, so that reading and hashing a large file overlap.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "crypto/cms/signer_verify.h"
#include "crypto/create_shared/create_input.h"
#include "crypto/create_shared/streaming_digest.h"
#include "platform/win_types.h"

namespace vardec::decode {

class DetachedDataDigests {
 public:
  // At most this many distinct algorithms get a worker; other signers digest as without one.
  static constexpr std::size_t kMaxWorkers = 4;

  // Starts a worker for each distinct digest algorithm the signers of `signature` (a DER
  // signed message) name that the engine can compute; none when it is no signed message.
  explicit DetachedDataDigests(std::span<const BYTE> signature);
  DetachedDataDigests(const DetachedDataDigests&) = delete;
  DetachedDataDigests& operator=(const DetachedDataDigests&) = delete;

  // observer: what InputToBytes feeds as it reads the data into the last message; null when
  // no worker runs. Valid while this object lives.
  const ReadObserver* observer() const { return workers_.empty() ? nullptr : &observer_; }
  // Finish: waits for the workers; each digest over the `size` bytes at `data` when exactly
  // those were fed, in place and in order; none otherwise.
  std::vector<cms::ContentDigest> Finish(const BYTE* data, std::size_t size);

 private:
  static void Read(void* context, const BYTE* bytes, DWORD size);
  static void Release(void* context);

  std::vector<std::unique_ptr<StreamingDigest>> workers_;
  ReadObserver observer_;
  const BYTE* first_ = nullptr;  // where the fed bytes start
  const BYTE* next_ = nullptr;   // where the next piece must start to follow on
  std::size_t fed_ = 0;
  bool in_place_ = true;  // every piece followed on from the one before
};

}  // namespace vardec::decode
