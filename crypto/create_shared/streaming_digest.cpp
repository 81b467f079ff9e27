// StreamingDigest: the worker that hashes chunks as they arrive.
#include "crypto/create_shared/streaming_digest.h"

#include <system_error>

#include "crypto/engine/ccrypt_hash.h"

namespace vardec {

// Pieces fed by the reader are queued, in order, in a deque that the mutex guards. Feed starts a
// worker on the second piece, and the worker hashes the queue until done_ is set and the queue is
// empty. Finish sets done_ and joins the worker, or runs Run itself when no worker started. The
// destructor clears the queue before stopping the worker.
StreamingDigest::StreamingDigest(std::string oid) : oid_(std::move(oid)) {}

StreamingDigest::~StreamingDigest() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    // With the queue emptied, the woken worker ends at once and hashes none of the rest.
    chunks_.clear();
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void StreamingDigest::Feed(const BYTE* bytes, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    chunks_.emplace_back(bytes, size);
  }
  // The worker starts once, at the second piece. If the thread cannot start, every piece stays
  // queued for Run in Finish.
  if (++pieces_ == 2) {
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: Finish hashes every piece.
    }
  }
  wake_.notify_one();
}

void StreamingDigest::Run() {
  CCryptHash hash;
  bool ok = hash.BeginByOid(oid_.c_str()) == 0;
  std::uint64_t count = 0;
  for (;;) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return done_ || !chunks_.empty(); });
    if (chunks_.empty()) break;  // done and nothing left
    const auto [bytes, size] = chunks_.front();
    chunks_.pop_front();
    // Unlocked while hashing, so Feed can keep queueing.
    lock.unlock();
    for (std::size_t at = 0; ok && at < size;) {
      // Update takes a DWORD, so each call gets at most 2^30 bytes: a 3 GiB chunk goes in three
      // updates.
      const std::size_t n = std::min<std::size_t>(size - at, std::size_t{1} << 30);
      ok = hash.Update(bytes + at, static_cast<DWORD>(n)) == 0;
      at += n;
    }
    count += size;
  }
  ok = ok && hash.Finish() == 0;
  std::lock_guard lock(mutex_);
  failed_ = !ok;
  count_ = count;
  if (ok) digest_.assign(hash.HashValue(), hash.HashValue() + hash.HashValueLength());
}

std::pair<std::vector<BYTE>, std::uint64_t> StreamingDigest::Finish() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) {
    worker_.join();
  } else {
    Run();  // at most one piece: hashed here
  }
  if (failed_) return {{}, 0};
  return {digest_, count_};
}

}  // namespace vardec
