// Memory and system certificate stores. A system store is a folder of "<thumbprint>.cer" (DER),
// "<thumbprint>.link" (key link) and "<thumbprint>.crl" files; every operation takes the
// folder's lock file (shared to read, exclusive to change) and reads the folder again when its
// stamp has changed, so processes that share a store see each other's changes and never
// half-written files. "ROOT" shows the machine's anchors after the user's own certificates. The
// stores decide trust, so a folder or file that is not the user's, or that others may write,
// is ignored (a refused folder also refuses every change).
#include "platform/crypt/cert_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "platform/crypt/machine_anchors.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/store_files.h"
#include "platform/sys/errno_error.h"
#include "platform/sys/file_stamp.h"
#include "platform/sys/last_error.h"
#include "platform/sys/regular_file.h"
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

// UnreadReason: why a store file could not be taken, from the errno of its opening or reading.
std::string UnreadReason(int error) {
  switch (error) {
    case ELOOP: return "a symbolic link, which the store does not follow";
    case EISDIR: return "a folder, not a file";
    case EINVAL: return "not a regular file (a FIFO, socket or device)";
    case EPERM: return "not yours, or others may write it";
    case EFBIG: return "larger than a store file may be";
    default: return std::strerror(error);
  }
}

// IsTrustedEntry: whether the file `name` of the folder open as `dir` (not followed) still is
// a regular file that passes the store files' check, so that what was read from it before may
// stand.
bool IsTrustedEntry(int dir, const std::string& name) {
  struct stat st {};
  return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         UntrustedReason(st, TrustedOwner::kUser).empty();
}

// HasEntry: whether the store folder `folder` has a file (of any kind) named `name`.
bool HasEntry(const std::filesystem::path& folder, const std::string& name) {
  const UniqueFd dir = OpenStoreFolder(folder);
  struct stat st {};
  return dir && fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// StoreEntryName: a certificate or CRL file of a store folder, by its thumbprint.
struct StoreEntryName {
  timespec time;  // its modification time: store order is the order of addition
  std::string stem;
};

// ListEntries: the "<thumbprint>.cer" and ".crl" files (40 lower-case hex digits) of the folder
// open as `dir`, oldest first (the thumbprint breaking ties); a name of that form that is no
// regular file goes to `*unread`.
void ListEntries(int dir, std::vector<StoreEntryName>* certs, std::vector<StoreEntryName>* crls,
                 std::vector<UnreadEntry>* unread) {
  const int listed = dup(dir);
  if (listed < 0) return;
  DIR* folder = fdopendir(listed);
  if (folder == nullptr) {
    close(listed);
    return;
  }
  rewinddir(folder);
  while (const dirent* entry = readdir(folder)) {
    const std::string file = entry->d_name;
    const std::string ext = file.size() == 44 ? file.substr(40) : std::string();
    if (ext != ".cer" && ext != ".crl") continue;
    // Entries are named by their thumbprint: another name is no entry of the store.
    if (!std::all_of(file.begin(), file.begin() + 40, [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
      continue;
    }
    struct stat st {};
    if (fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) unread->push_back({file, UnreadReason(errno)});
      continue;
    }
    if (const int kind = KindError(st.st_mode)) {
      unread->push_back({file, UnreadReason(kind)});
      continue;
    }
    (ext == ".cer" ? certs : crls)->push_back({st.st_mtim, file.substr(0, 40)});
  }
  closedir(folder);
  auto by_age = [](const StoreEntryName& a, const StoreEntryName& b) {
    if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec < b.time.tv_sec;
    if (a.time.tv_nsec != b.time.tv_nsec) return a.time.tv_nsec < b.time.tv_nsec;
    return a.stem < b.stem;
  };
  std::sort(certs->begin(), certs->end(), by_age);
  std::sort(crls->begin(), crls->end(), by_age);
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
    unread_.clear();
    loaded_stamp_ = settled ? stamp : std::nullopt;
    return;
  }
  std::vector<UnreadEntry> unread;
  const UniqueFd dir = OpenStoreFolder(folder_);
  std::vector<StoreEntryName> cert_files;
  std::vector<StoreEntryName> crl_files;
  if (dir) ListEntries(dir.get(), &cert_files, &crl_files, &unread);

  std::map<std::string, CertContextRef> known_certs;
  for (const auto& c : certs_) known_certs[Sha1Hex(c->sha1())] = c;
  std::vector<CertContextRef> certs;
  for (const StoreEntryName& f : cert_files) {
    std::optional<KeyLink> link;
    const std::string link_name = f.stem + ".link";
    int error = 0;
    if (auto text = ReadStoreFileAt(dir.get(), folder_, link_name, TrustedOwner::kUser, &error)) {
      link = KeyLinkFromText(
          std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
      if (!link) unread.push_back({link_name, "not a key link"});
    } else if (error != ENOENT) {
      // The certificate stays, without the key the link would have named.
      unread.push_back({link_name, UnreadReason(error), error == EPERM});
    }
    const std::string cer_name = f.stem + ".cer";
    auto it = known_certs.find(f.stem);
    if (it != known_certs.end() && it->second->key_link() == link &&
        IsTrustedEntry(dir.get(), cer_name)) {
      certs.push_back(it->second);
      continue;
    }
    auto der = ReadStoreFileAt(dir.get(), folder_, cer_name, TrustedOwner::kUser, &error);
    if (!der) {
      unread.push_back({cer_name, UnreadReason(error), error == EPERM});
      continue;
    }
    CertContextRef parsed = CertContext::FromDer(*der);
    if (!parsed || Sha1Hex(parsed->sha1()) != f.stem) {
      unread.push_back({cer_name, parsed ? "not the certificate its name says"
                                         : "not a certificate in DER"});
      continue;
    }
    certs.push_back(link ? parsed->WithKeyLink(link) : parsed);
  }
  std::map<std::string, CrlContextRef> known_crls;
  for (const auto& c : crls_) known_crls[Sha1Hex(c->sha1())] = c;
  std::vector<CrlContextRef> crls;
  for (const StoreEntryName& f : crl_files) {
    const std::string crl_name = f.stem + ".crl";
    auto it = known_crls.find(f.stem);
    if (it != known_crls.end() && IsTrustedEntry(dir.get(), crl_name)) {
      crls.push_back(it->second);
      continue;
    }
    int error = 0;
    auto der = ReadStoreFileAt(dir.get(), folder_, crl_name, TrustedOwner::kUser, &error);
    if (!der) {
      unread.push_back({crl_name, UnreadReason(error), error == EPERM});
      continue;
    }
    CrlContextRef parsed = CrlContext::FromDer(*der);
    if (!parsed || Sha1Hex(parsed->sha1()) != f.stem) {
      unread.push_back({crl_name, parsed ? "not the CRL its name says" : "not a CRL in DER"});
      continue;
    }
    crls.push_back(parsed);
  }
  // Each is said once per process on the error output, as a refused file is.
  for (const UnreadEntry& entry : unread) {
    if (!entry.refused) {
      ReportUntrustedFile(folder_ / entry.file, "cannot be read: " + entry.reason);
    }
  }
  certs_ = std::move(certs);
  crls_ = std::move(crls);
  unread_ = std::move(unread);
  loaded_stamp_ = settled ? stamp : std::nullopt;
}

std::vector<UnreadEntry> CertStore::UnreadEntries() const {
  std::lock_guard guard(mutex_);
  FolderLock lock(folder_, false);
  Reload();
  return unread_;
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
    RemoveEntry(folder_, stem + ".link");
  }
  const bool had_certificate = HasEntry(folder_, stem + ".cer");
  if (WriteFileAtomic(folder_ / (stem + ".cer"), cert.der())) return true;
  // A new certificate that could not be written (a full disk) takes its fresh link along, so
  // no link is left naming a certificate the store does not hold.
  if (cert.key_link() && !had_certificate) {
    const DWORD error = GetLastError();
    RemoveEntry(folder_, stem + ".link");
    SetLastError(error);
  }
  return false;
}

bool CertStore::RemoveCertFiles(const CertContext& cert) const {
  if (!is_system()) return true;
  const std::string stem = Sha1Hex(cert.sha1());
  if (const int error = RemoveEntry(folder_, stem + ".cer"); error != 0 && error != ENOENT) {
    SetLastErrorFromErrno(error);
    return false;
  }
  RemoveEntry(folder_, stem + ".link");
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
      if (is_system()) RemoveEntry(folder_, Sha1Hex(old->sha1()) + ".crl");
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
  if (is_system()) {
    const int error = RemoveEntry(folder_, Sha1Hex(crl.sha1()) + ".crl");
    if (error != 0 && error != ENOENT) {
      SetLastErrorFromErrno(error);
      return false;
    }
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
    } else if (const int error = RemoveEntry(folder_, stem + ".link");
               error != 0 && error != ENOENT) {
      SetLastErrorFromErrno(error);
      return false;
    }
  }
  *match = linked;
  if (out != nullptr) *out = linked;
  return true;
}

}  // namespace platform::crypt
