// StreamingDigest: a digest computed on a worker thread while the bytes it covers are still
// being read, so that reading a large file and hashing it overlap. The worker starts with the
// second piece: a single piece has nothing to overlap with and is hashed by Finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace vardec {

class StreamingDigest {
 public:
  // For the digest of dotted `oid`; no thread runs yet.
  explicit StreamingDigest(std::string oid);
  // Stops the worker (what was fed is discarded when Finish was not called).
  ~StreamingDigest();
  StreamingDigest(const StreamingDigest&) = delete;
  StreamingDigest& operator=(const StreamingDigest&) = delete;

  // Feed: the next `size` bytes at `bytes`, which must stay unchanged until Finish returns.
  void Feed(const BYTE* bytes, std::size_t size);
  // FeedThunk: Feed in the form of a read observer (`context` is the object).
  static void FeedThunk(void* context, const BYTE* bytes, DWORD size) {
    static_cast<StreamingDigest*>(context)->Feed(bytes, size);
  }
  // Finish: waits for the worker; the digest of everything fed and the count of bytes, or an
  // empty digest when it could not be computed.
  std::pair<std::vector<BYTE>, std::uint64_t> Finish();
  const std::string& oid() const { return oid_; }

 private:
  void Run();

  std::string oid_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<const BYTE*, std::size_t>> chunks_;
  bool done_ = false;
  bool failed_ = false;
  std::size_t pieces_ = 0;  // fed so far (only the feeding thread counts them)
  std::uint64_t count_ = 0;
  std::vector<BYTE> digest_;
  std::thread worker_;
};

}  // namespace vardec
