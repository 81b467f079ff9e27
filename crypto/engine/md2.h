// MD2 (RFC 1319), which the system's OpenSSL no longer carries; hash number 1 relies on it.
#pragma once

#include <cstddef>
#include <cstdint>

// Md2Context: one MD2 computation (RFC 1319 3.1-3.5).
class Md2Context {
 public:
  static constexpr size_t kDigestSize = 16;

  // Update: appends n octets.
  void Update(const uint8_t* bytes, size_t n);
  // Final: pads, appends the checksum and writes the 16-octet digest; the context is spent.
  void Final(uint8_t digest[kDigestSize]);

 private:
  void Compress(const uint8_t block[16]);

  uint8_t state_[48] = {};
  uint8_t checksum_[16] = {};
  uint8_t buffer_[16] = {};
  size_t used_ = 0;
};
