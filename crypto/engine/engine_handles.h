// Handle types that the engine holds for certificates, stores and time-stamp objects:
// certificates and stores are the platform's shared contexts and stores; each holder keeps one
// reference.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/win_types.h"

using CertContextRef = platform::crypt::CertContextRef;
using CrlContextRef = platform::crypt::CrlContextRef;
using CertStore = platform::crypt::CertStore;
using CertStoreRef = platform::crypt::CertStoreRef;

// One authenticated attribute as the message decoder returns it: an OID and its DER values.
struct AuthAttribute {
  std::string oid;
  std::vector<std::vector<BYTE>> values;
};

class CTimeStamp;  // a time stamp of a signature, built by the time-stamp side of the module

// What the engine needs of a time-stamp object it owns, supplied by whoever creates it.
struct TimeStampOps {
  void (*destroy)(CTimeStamp*);
  // The generation time of the token (UTC); false when the object has none.
  bool (*generation_time)(const CTimeStamp*, FILETIME*);
  // The certificate that signed the token, or null; the object keeps its reference.
  const platform::crypt::CertContext* (*signer_cert)(const CTimeStamp*);
};

// OwnedTimeStamp: sole owner of one CTimeStamp, deleted through its ops when released.
class OwnedTimeStamp {
 public:
  OwnedTimeStamp() = default;
  OwnedTimeStamp(CTimeStamp* object, const TimeStampOps* ops) : object_(object), ops_(ops) {}
  OwnedTimeStamp(OwnedTimeStamp&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), ops_(std::exchange(other.ops_, nullptr)) {}
  OwnedTimeStamp& operator=(OwnedTimeStamp&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
      ops_ = std::exchange(other.ops_, nullptr);
    }
    return *this;
  }
  OwnedTimeStamp(const OwnedTimeStamp&) = delete;
  OwnedTimeStamp& operator=(const OwnedTimeStamp&) = delete;
  ~OwnedTimeStamp() { reset(); }

  // reset: deletes the object, if any.
  void reset() {
    if (object_ != nullptr && ops_ != nullptr && ops_->destroy != nullptr) ops_->destroy(object_);
    object_ = nullptr;
    ops_ = nullptr;
  }
  CTimeStamp* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // GenerationTime: the token's generation time; false when there is no object or no time.
  bool GenerationTime(FILETIME* out) const {
    return object_ != nullptr && ops_->generation_time != nullptr &&
           ops_->generation_time(object_, out);
  }
  // SignerCert: the certificate that signed the token, or null.
  const platform::crypt::CertContext* SignerCert() const {
    return object_ != nullptr && ops_->signer_cert != nullptr ? ops_->signer_cert(object_)
                                                              : nullptr;
  }

 private:
  CTimeStamp* object_ = nullptr;
  const TimeStampOps* ops_ = nullptr;
};
