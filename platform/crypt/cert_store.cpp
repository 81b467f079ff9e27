// Memory and system certificate stores. A system store is a folder of "<thumbprint>.cer" (DER),
// "<thumbprint>.link" (key link) and "<thumbprint>.crl" files; every operation takes the
// folder's lock file (shared to read, exclusive to change) and reads the folder again when its
// stamp has changed, so processes that share a store see each other's changes and never
// half-written files. "ROOT" shows the machine's anchors after the user's own certificates. The
// stores decide trust, so a folder or file that is not the user's, or that others may write,
// is ignored (a refused folder also refuses every change).
#include "platform/crypt/cert_store.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "platform/crypt/machine_anchors.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/store_files.h"
#include "platform/sys/errno_error.h"
#include "platform/sys/file_stamp.h"
#include "platform/sys/last_error.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/unique_fd.h"
#include "platform/sys/user_state.h"
#include "platform/win_error.h"

namespace platform::crypt {
namespace {

constexpr const char* kSystemStoreNames[] = {kStoreMy, kStoreAddressBook, kStoreCa, kStoreRoot};

const char* CanonicalStoreName(std::string_view name) {
  for (const char* known : kSystemStoreNames) {
    if (name.size() == std::char_traits<char>::length(known) &&
        strncasecmp(name.data(), known, name.size()) == 0) {
      return known;
    }
  }
  return nullptr;
}

// Time of an ASN1_TIME as seconds relative to another: <0 earlier, 0 same, >0 later.
int CompareTimes(const ASN1_TIME* a, const ASN1_TIME* b) {
  int days = 0;
  int secs = 0;
  if (ASN1_TIME_diff(&days, &secs, b, a) != 1) return 0;
  if (days != 0) return days < 0 ? -1 : 1;
  return secs < 0 ? -1 : (secs > 0 ? 1 : 0);
}

// SerialMatches: the certificate's serial has the value of `serial_le` (little-endian).
bool SerialMatches(X509* cert, std::span<const BYTE> serial_le) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  // Our serial bytes, most significant first, without leading zero bytes.
  std::vector<BYTE> want(serial_le.rbegin(), serial_le.rend());
  auto first = std::find_if(want.begin(), want.end(), [](BYTE b) { return b != 0; });
  want.erase(want.begin(), first);
  std::vector<BYTE> have(ASN1_STRING_get0_data(serial),
                         ASN1_STRING_get0_data(serial) + ASN1_STRING_length(serial));
  auto hfirst = std::find_if(have.begin(), have.end(), [](BYTE b) { return b != 0; });
  have.erase(have.begin(), hfirst);
  return want == have;
}

// IsTrustedName: whether the file at `path` (not followed) still passes the store files' check,
// so that what was read from it before may stand.
bool IsTrustedName(const std::filesystem::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && UntrustedReason(st, TrustedOwner::kUser).empty();
}

}  // namespace

// FolderLock: flock on the store folder's ".lock" file for one operation.
class CertStore::FolderLock {
 public:
  FolderLock(const std::filesystem::path& folder, bool exclusive) {
    if (folder.empty()) return;
    fd_.Reset(open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd_) {
      while (flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
      // Every writer of the store first clears what an interrupted one left.
      if (exclusive) RemoveStoreLeftovers(folder);
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  UniqueFd fd_;  // closing it releases the lock
};

std::filesystem::path SystemStoreFolder(std::string_view name) {
  const char* canonical = CanonicalStoreName(name);
  if (canonical == nullptr) return {};
  const std::filesystem::path root = UserStatePath(UserState::kCertStores);
  if (root.empty()) return {};
  return root / canonical;
}

CertStore::CertStore() = default;
CertStore::~CertStore() = default;
CertStore::CertStore(Tag, std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

CertStoreRef CertStore::OpenMemory() { return std::make_shared<CertStore>(); }

CertStoreRef CertStore::OpenSystem(std::string_view name) {
  const char* canonical = CanonicalStoreName(name);
  if (canonical == nullptr) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  const std::filesystem::path root = UserStateDir(UserState::kCertStores);
  if (root.empty()) {
    SetLastError(static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    return nullptr;
  }
  const std::filesystem::path folder = root / canonical;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    return nullptr;
  }
  return std::make_shared<CertStore>(Tag{}, canonical, folder);
}

void CertStore::Reload() const {
  if (!is_system()) return;
  // Every writer renames files into the folder or unlinks them, which changes the folder's
  // stamp: while it is the stamp of the last reading, the entries are as they were read.
  const std::optional<FileStamp> stamp = ReadFileStamp(folder_);
  const bool settled = stamp && IsSettledStamp(*stamp);
  if (stamp && loaded_stamp_ == stamp) return;
  // A change of the folder's owner or mode changes its stamp, so it is checked again here.
  folder_refused_ = !CheckTrustedFolder(folder_, TrustedOwner::kUser);
  if (folder_refused_) {
    certs_.clear();
    crls_.clear();
    loaded_stamp_ = settled ? stamp : std::nullopt;
    return;
  }
  struct Found {
    std::filesystem::file_time_type time;
    std::string stem;
  };
  std::vector<Found> cert_files;
  std::vector<Found> crl_files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string file = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (file.size() != 44 || (ext != ".cer" && ext != ".crl")) continue;
    Found f{entry.last_write_time(ec), entry.path().stem().string()};
    (ext == ".cer" ? cert_files : crl_files).push_back(std::move(f));
  }
  // Store order is the order of addition: oldest file first, thumbprint breaking ties.
  auto by_age = [](const Found& a, const Found& b) {
    return a.time != b.time ? a.time < b.time : a.stem < b.stem;
  };
  std::sort(cert_files.begin(), cert_files.end(), by_age);
  std::sort(crl_files.begin(), crl_files.end(), by_age);

  std::map<std::string, CertContextRef> known_certs;
  for (const auto& c : certs_) known_certs[Sha1Hex(c->sha1())] = c;
  std::vector<CertContextRef> certs;
  for (const Found& f : cert_files) {
    std::optional<KeyLink> link;
    if (auto text = ReadStoreFile(folder_ / (f.stem + ".link"))) {
      link = KeyLinkFromText(
          std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    }
    auto it = known_certs.find(f.stem);
    if (it != known_certs.end() && it->second->key_link() == link &&
        IsTrustedName(folder_ / (f.stem + ".cer"))) {
      certs.push_back(it->second);
      continue;
    }
    auto der = ReadStoreFile(folder_ / (f.stem + ".cer"));
    if (!der) continue;
    CertContextRef parsed = CertContext::FromDer(*der);
    if (!parsed || Sha1Hex(parsed->sha1()) != f.stem) continue;  // damaged or misnamed file
    certs.push_back(link ? parsed->WithKeyLink(link) : parsed);
  }
  std::map<std::string, CrlContextRef> known_crls;
  for (const auto& c : crls_) known_crls[Sha1Hex(c->sha1())] = c;
  std::vector<CrlContextRef> crls;
  for (const Found& f : crl_files) {
    auto it = known_crls.find(f.stem);
    if (it != known_crls.end() && IsTrustedName(folder_ / (f.stem + ".crl"))) {
      crls.push_back(it->second);
      continue;
    }
    auto der = ReadStoreFile(folder_ / (f.stem + ".crl"));
    if (!der) continue;
    CrlContextRef parsed = CrlContext::FromDer(*der);
    if (!parsed || Sha1Hex(parsed->sha1()) != f.stem) continue;
    crls.push_back(parsed);
  }
  certs_ = std::move(certs);
  crls_ = std::move(crls);
  loaded_stamp_ = settled ? stamp : std::nullopt;
}

bool CertStore::WriteCertFiles(const CertContext& cert) const {
  if (!is_system()) return true;
  const std::string stem = Sha1Hex(cert.sha1());
  if (cert.key_link()) {
    const std::string text = KeyLinkToText(*cert.key_link());
    if (!WriteFileAtomic(folder_ / (stem + ".link"),
                         std::span(reinterpret_cast<const BYTE*>(text.data()), text.size()))) {
      return false;
    }
  } else {
    unlink((folder_ / (stem + ".link")).c_str());
  }
  const std::filesystem::path cer = folder_ / (stem + ".cer");
  struct stat before {};
  const bool had_certificate = lstat(cer.c_str(), &before) == 0;
  if (WriteFileAtomic(cer, cert.der())) return true;
  // A new certificate that could not be written (a full disk) takes its fresh link along, so
  // no link is left naming a certificate the store does not hold.
  if (cert.key_link() && !had_certificate) {
    const DWORD error = GetLastError();
    unlink((folder_ / (stem + ".link")).c_str());
    SetLastError(error);
  }
  return false;
}

bool CertStore::RemoveCertFiles(const CertContext& cert) const {
  if (!is_system()) return true;
  const std::string stem = Sha1Hex(cert.sha1());
  if (unlink((folder_ / (stem + ".cer")).c_str()) != 0 && errno != ENOENT) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  unlink((folder_ / (stem + ".link")).c_str());
  return true;
}

bool CertStore::AddCertificate(std::span<const BYTE> der, AddDisposition how, CertContextRef* out) {
  CertContextRef parsed = CertContext::FromDer(der);
  if (!parsed) return false;
  return AddCertificateContext(parsed, how, out);
}

bool CertStore::AddCertificateContext(const CertContextRef& cert, AddDisposition how,
                                      CertContextRef* out) {
  if (!cert) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return false;
  }
  std::lock_guard guard(mutex_);
  FolderLock lock(folder_, true);
  Reload();
  if (RefusesChanges()) return false;
  return AddCertLocked(cert, how, out);
}

bool CertStore::AddCertLocked(const CertContextRef& cert, AddDisposition how, CertContextRef* out) {
  // A memory store that adds always never looks for a twin: many certificates (a hostile
  // message's) then add in linear time.
  const bool look = how != AddDisposition::kAlways || is_system();
  auto match = look ? std::find_if(certs_.begin(), certs_.end(),
                                   [&](const CertContextRef& c) { return c->IsIdentical(*cert); })
                    : certs_.end();
  if (match != certs_.end() && how != AddDisposition::kAlways) {
    // Identical bytes have the same NotBefore, so the new one is never newer.
    if (how == AddDisposition::kNewer) {
      SetLastError(static_cast<DWORD>(CRYPT_E_EXISTS));
      return false;
    }
    if (out != nullptr) *out = *match;
    return true;
  }
  if (is_system()) {
    if (match != certs_.end()) {
      // One file per thumbprint: the new entry replaces the old one.
      certs_.erase(match);
    }
    if (!WriteCertFiles(*cert)) return false;
  }
  certs_.push_back(cert);
  if (out != nullptr) *out = cert;
  return true;
}

bool CertStore::AddCrl(std::span<const BYTE> der, AddDisposition how, CrlContextRef* out) {
  CrlContextRef parsed = CrlContext::FromDer(der);
  if (!parsed) return false;
  std::lock_guard guard(mutex_);
  FolderLock lock(folder_, true);
  Reload();
  if (RefusesChanges()) return false;
  return AddCrlLocked(parsed, how, out);
}

bool CertStore::AddCrlLocked(const CrlContextRef& crl, AddDisposition how, CrlContextRef* out) {
  if (how != AddDisposition::kAlways) {
    auto match = std::find_if(crls_.begin(), crls_.end(), [&](const CrlContextRef& c) {
      return X509_NAME_cmp(X509_CRL_get_issuer(c->crl()), X509_CRL_get_issuer(crl->crl())) == 0;
    });
    if (match != crls_.end()) {
      if (how == AddDisposition::kUseExisting) {
        if (out != nullptr) *out = *match;
        return true;
      }
      if (CompareTimes(X509_CRL_get0_lastUpdate(crl->crl()),
                       X509_CRL_get0_lastUpdate((*match)->crl())) <= 0) {
        SetLastError(static_cast<DWORD>(CRYPT_E_EXISTS));
        return false;
      }
      const CrlContextRef old = *match;
      if (is_system()) unlink((folder_ / (Sha1Hex(old->sha1()) + ".crl")).c_str());
      crls_.erase(match);
    }
  }
  if (is_system()) {
    auto same = std::find_if(crls_.begin(), crls_.end(),
                             [&](const CrlContextRef& c) { return c->IsIdentical(*crl); });
    if (same != crls_.end()) crls_.erase(same);
    if (!WriteFileAtomic(folder_ / (Sha1Hex(crl->sha1()) + ".crl"), crl->der())) return false;
  }
  crls_.push_back(crl);
  if (out != nullptr) *out = crl;
  return true;
}

bool CertStore::ShowsMachineAnchors() const { return is_system() && name_ == kStoreRoot; }

bool CertStore::RefusesChanges() const {
  if (!is_system() || !folder_refused_) return false;
  SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
  return true;
}

std::vector<CertContextRef> CertStore::Certificates() const {
  std::vector<CertContextRef> out;
  {
    std::lock_guard guard(mutex_);
    FolderLock lock(folder_, false);
    Reload();
    out = certs_;
  }
  if (ShowsMachineAnchors()) {
    const std::size_t own = out.size();
    for (CertContextRef& anchor : MachineAnchors()) {
      const auto end = out.begin() + static_cast<std::ptrdiff_t>(own);
      if (std::none_of(out.begin(), end,
                       [&](const CertContextRef& c) { return c->IsIdentical(*anchor); })) {
        out.push_back(std::move(anchor));
      }
    }
  }
  return out;
}

bool CertStore::IsMachineAnchor(const CertContext& cert) const {
  if (!ShowsMachineAnchors()) return false;
  {
    std::lock_guard guard(mutex_);
    FolderLock lock(folder_, false);
    Reload();
    for (const CertContextRef& c : certs_) {
      if (c->IsIdentical(cert)) return false;  // the user's own copy
    }
  }
  for (const CertContextRef& anchor : MachineAnchors()) {
    if (anchor->IsIdentical(cert)) return true;
  }
  return false;
}

std::vector<CrlContextRef> CertStore::Crls() const {
  std::lock_guard guard(mutex_);
  FolderLock lock(folder_, false);
  Reload();
  return crls_;
}

CertContextRef CertStore::FindIdentical(const CertContext& cert) const {
  for (const auto& c : Certificates()) {
    if (c->IsIdentical(cert)) return c;
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return nullptr;
}

CertContextRef CertStore::FindByIssuerAndSerial(const X509_NAME* issuer,
                                                std::span<const BYTE> serial_le) const {
  if (issuer != nullptr) {
    for (const auto& c : Certificates()) {
      if (X509_NAME_cmp(X509_get_issuer_name(c->x509()), issuer) == 0 &&
          SerialMatches(c->x509(), serial_le)) {
        return c;
      }
    }
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return nullptr;
}

CertContextRef CertStore::FindByIssuerAndSerial(const X509_NAME* issuer,
                                                const ASN1_INTEGER* serial) const {
  if (serial == nullptr) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return nullptr;
  }
  // The INTEGER's magnitude, most significant first, turned into the platform's order.
  const BYTE* data = ASN1_STRING_get0_data(serial);
  std::vector<BYTE> le(data, data + ASN1_STRING_length(serial));
  std::reverse(le.begin(), le.end());
  return FindByIssuerAndSerial(issuer, le);
}

bool CertStore::DeleteCertificate(const CertContext& cert) {
  std::lock_guard guard(mutex_);
  FolderLock lock(folder_, true);
  Reload();
  if (RefusesChanges()) return false;
  auto match = std::find_if(certs_.begin(), certs_.end(),
                            [&](const CertContextRef& c) { return c->IsIdentical(cert); });
  if (match == certs_.end()) {
    // The machine's anchors are read-only: the user cannot take them away.
    const std::vector<CertContextRef> anchors =
        ShowsMachineAnchors() ? MachineAnchors() : std::vector<CertContextRef>{};
    const bool machine = std::any_of(anchors.begin(), anchors.end(), [&](const CertContextRef& a) {
      return a->IsIdentical(cert);
    });
    SetLastError(static_cast<DWORD>(machine ? ERROR_ACCESS_DENIED : CRYPT_E_NOT_FOUND));
    return false;
  }
  if (!RemoveCertFiles(**match)) return false;
  certs_.erase(match);
  return true;
}

bool CertStore::DeleteCrl(const CrlContext& crl) {
  std::lock_guard guard(mutex_);
  FolderLock lock(folder_, true);
  Reload();
  if (RefusesChanges()) return false;
  auto match = std::find_if(crls_.begin(), crls_.end(),
                            [&](const CrlContextRef& c) { return c->IsIdentical(crl); });
  if (match == crls_.end()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return false;
  }
  if (is_system() && unlink((folder_ / (Sha1Hex(crl.sha1()) + ".crl")).c_str()) != 0 &&
      errno != ENOENT) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  crls_.erase(match);
  return true;
}

bool CertStore::SetKeyLink(const CertContext& cert, const std::optional<KeyLink>& link,
                           CertContextRef* out) {
  std::lock_guard guard(mutex_);
  FolderLock lock(folder_, true);
  Reload();
  if (RefusesChanges()) return false;
  auto match = std::find_if(certs_.begin(), certs_.end(),
                            [&](const CertContextRef& c) { return c->IsIdentical(cert); });
  if (match == certs_.end()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return false;
  }
  CertContextRef linked = (*match)->WithKeyLink(link);
  if (is_system()) {
    const std::string stem = Sha1Hex(linked->sha1());
    if (link) {
      const std::string text = KeyLinkToText(*link);
      if (!WriteFileAtomic(folder_ / (stem + ".link"),
                           std::span(reinterpret_cast<const BYTE*>(text.data()), text.size()))) {
        return false;
      }
    } else if (unlink((folder_ / (stem + ".link")).c_str()) != 0 && errno != ENOENT) {
      SetLastErrorFromErrno(errno);
      return false;
    }
  }
  *match = linked;
  if (out != nullptr) *out = linked;
  return true;
}

}  // namespace platform::crypt
