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

// TimeStampObject: what the engine needs of a time-stamp object it owns; the time-stamp side's
// objects implement it.
class TimeStampObject {
 public:
  virtual ~TimeStampObject() = default;
  // GenerationTime: the token's generation time (UTC); false when the object has none.
  virtual bool GenerationTime(FILETIME* out) const = 0;
  // SignerCert: the certificate that signed the token, or null; the object keeps its reference.
  virtual const platform::crypt::CertContext* SignerCert() const = 0;
};

// OwnedTimeStamp: sole owner of one time-stamp object, or empty; its readers answer "none" when
// empty.
class OwnedTimeStamp {
 public:
  OwnedTimeStamp() = default;
  explicit OwnedTimeStamp(std::unique_ptr<TimeStampObject> object) : object_(std::move(object)) {}

  // reset: deletes the object, if any.
  void reset() { object_.reset(); }
  TimeStampObject* get() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }

  // GenerationTime: the token's generation time; false when there is no object or no time.
  bool GenerationTime(FILETIME* out) const { return object_ && object_->GenerationTime(out); }
  // SignerCert: the certificate that signed the token, or null.
  const platform::crypt::CertContext* SignerCert() const {
    return object_ ? object_->SignerCert() : nullptr;
  }

 private:
  std::unique_ptr<TimeStampObject> object_;
};
