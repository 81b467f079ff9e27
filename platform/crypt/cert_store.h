// Certificate stores: memory stores and the per-user system stores "MY", "AddressBook", "CA" and
// "ROOT" (folders of DER files; "ROOT" shows the machine's anchors too). Both hold certificates
// and CRLs, in the order they were added.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/sys/file_stamp.h"
#include "platform/win_types.h"

typedef struct X509_name_st X509_NAME;
typedef struct asn1_string_st ASN1_INTEGER;

namespace platform::crypt {

// How an add treats an entry that matches one already there. Certificates match when their
// bytes are identical; CRLs when their issuers are the same name.
enum class AddDisposition {
  kAlways,       // no check: always a new entry
  kNewer,        // replace an older match (NotBefore / ThisUpdate); else CRYPT_E_EXISTS
  kUseExisting,  // a match is the result, nothing added
};

// UnreadEntry: a file of a system store's folder, named as one of its entries (a certificate, a
// CRL, a certificate's key link), that the store could not take: not a regular file, not
// readable, refused as not the user's, or not what its name says.
struct UnreadEntry {
  std::string file;    // its name in the folder
  std::string reason;  // why, in words
  bool refused = false;  // refused by the trust check, which has said so on the error output
};

class CertStore;
using CertStoreRef = std::shared_ptr<CertStore>;

// The names of the system stores.
inline constexpr const char* kStoreMy = "MY";
inline constexpr const char* kStoreAddressBook = "AddressBook";
inline constexpr const char* kStoreCa = "CA";
inline constexpr const char* kStoreRoot = "ROOT";

class CertStore {
 public:
  // An empty memory store.
  CertStore();
  ~CertStore();
  CertStore(const CertStore&) = delete;
  CertStore& operator=(const CertStore&) = delete;

  // OpenMemory: a new empty memory store.
  static CertStoreRef OpenMemory();
  // OpenSystem: the current user's system store `name` (one of the four names, compared without
  // case), its folder created on first use. Null with E_INVALIDARG for another name, or with the
  // file system's error when the folder cannot be made.
  static CertStoreRef OpenSystem(std::string_view name);

  // AddCertificate: parses `der` and adds it by `how`; the store's copy goes to *out when given.
  // False with the parse error, CRYPT_E_EXISTS (kNewer and a match not older),
  // ERROR_ACCESS_DENIED (a system store whose folder is refused: not the user's, or others may
  // write it; the same holds for every change) or a file error.
  bool AddCertificate(std::span<const BYTE> der, AddDisposition how, CertContextRef* out = nullptr);
  // AddCertificateContext: as AddCertificate for a parsed certificate; its key link comes along.
  bool AddCertificateContext(const CertContextRef& cert, AddDisposition how,
                             CertContextRef* out = nullptr);
  // AddCrl: parses `der` and adds it by `how`; as AddCertificate.
  bool AddCrl(std::span<const BYTE> der, AddDisposition how, CrlContextRef* out = nullptr);

  // Certificates / Crls: the entries in store order (a snapshot). "ROOT" lists the machine's
  // anchors (machine_anchors.h) after the user's own certificates, each certificate once.
  std::vector<CertContextRef> Certificates() const;
  std::vector<CrlContextRef> Crls() const;

  // UnreadEntries: the files of a system store named as its entries that the last reading
  // could not take (empty for a memory store). Each is also said once per process on the error
  // output, as a refused file is.
  std::vector<UnreadEntry> UnreadEntries() const;

  // FindIdentical: the store's copy of the certificate with the same bytes; null with
  // CRYPT_E_NOT_FOUND.
  CertContextRef FindIdentical(const CertContext& cert) const;
  // FindByIssuerAndSerial: the first certificate whose issuer equals `issuer` (names compared in
  // their canonical form) and whose serial number has the value of `serial_le` (least
  // significant byte first, as the platform holds serials; leading zero bytes do not count).
  // Null with CRYPT_E_NOT_FOUND.
  CertContextRef FindByIssuerAndSerial(const X509_NAME* issuer,
                                       std::span<const BYTE> serial_le) const;
  // FindByIssuerAndSerial: the same with the serial number as an INTEGER (a message's
  // IssuerAndSerialNumber).
  CertContextRef FindByIssuerAndSerial(const X509_NAME* issuer, const ASN1_INTEGER* serial) const;

  // IsMachineAnchor: whether "ROOT" shows `cert` only as one of the machine's anchors (the
  // user's folder has no copy of it); always false for other stores.
  bool IsMachineAnchor(const CertContext& cert) const;

  // DeleteCertificate / DeleteCrl: removes the entry with the same bytes; false with
  // CRYPT_E_NOT_FOUND, ERROR_ACCESS_DENIED (one of the machine's anchors) or a file error.
  bool DeleteCertificate(const CertContext& cert);
  bool DeleteCrl(const CrlContext& crl);

  // SetKeyLink: gives the store's copy of `cert` the key link `link` (none removes it); the new
  // copy goes to *out. False with CRYPT_E_NOT_FOUND or a file error.
  bool SetKeyLink(const CertContext& cert, const std::optional<KeyLink>& link,
                  CertContextRef* out = nullptr);

  // The system store's name and folder (empty for a memory store).
  const std::string& name() const { return name_; }
  const std::filesystem::path& folder() const { return folder_; }
  bool is_system() const { return !folder_.empty(); }

 private:
  struct Tag {};

 public:
  CertStore(Tag, std::string name, std::filesystem::path folder);

 private:
  class FolderLock;

  // Reload: for a system store, the entries as the folder holds them now (other processes may
  // have changed it); the folder is listed again only when its stamp has changed. Caller holds
  // mutex_.
  void Reload() const;
  bool ShowsMachineAnchors() const;
  // RefusesChanges: true, with ERROR_ACCESS_DENIED, for a system store whose folder the last
  // Reload refused. Caller holds mutex_.
  bool RefusesChanges() const;
  bool AddCertLocked(const CertContextRef& cert, AddDisposition how, CertContextRef* out);
  bool AddCrlLocked(const CrlContextRef& crl, AddDisposition how, CrlContextRef* out);
  bool WriteCertFiles(const CertContext& cert) const;
  bool RemoveCertFiles(const CertContext& cert) const;

  std::string name_;
  std::filesystem::path folder_;
  mutable std::recursive_mutex mutex_;
  mutable std::vector<CertContextRef> certs_;
  mutable std::vector<CrlContextRef> crls_;
  mutable std::vector<UnreadEntry> unread_;
  // loaded_stamp_: the folder's stamp when certs_ and crls_ were read (none: read again).
  mutable std::optional<FileStamp> loaded_stamp_;
  // folder_refused_: the folder was not the user's or others may write it: it shows nothing of
  // its own and takes no change.
  mutable bool folder_refused_ = false;
};

// SystemStoreFolder: where the current user's system store `name` lives (not created); empty
// for an unknown name.
std::filesystem::path SystemStoreFolder(std::string_view name);

}  // namespace platform::crypt
