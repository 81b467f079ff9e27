// Atomic store files, the removal of what killed writers left, key-link text and container-name checks.
#include "platform/crypt/store_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <set>

#include "platform/sys/atomic_file.h"
#include "platform/sys/errno_error.h"
#include "platform/sys/last_error.h"
#include "platform/sys/regular_file.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_error.h"

namespace platform::crypt {

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const BYTE> bytes) {
  AtomicFile file;
  return file.Open(path, {0600, false, false, false}) && file.Write(bytes.data(), bytes.size()) &&
         file.Commit();
}

namespace {

// Names: the names in `folder`; nullopt when it cannot be read whole.
std::optional<std::vector<std::filesystem::path>> Names(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    out.push_back(it->path());
  }
  if (ec) return std::nullopt;
  return out;
}

// IsOldTempName: a ".tmp-XXXXXX" name, which the atomic writes never take (theirs end in
// ".nodrim-tmp"): a store file so named is a killed writer's leftover.
bool IsOldTempName(const std::string& name) {
  return name.size() == 11 && name.compare(0, 5, ".tmp-") == 0 &&
         std::all_of(name.begin() + 5, name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// RemoveOldTempFiles: under the folder's lock no writer of any version is at work, so every
// ".tmp-XXXXXX" file there was left by a killed writer.
void RemoveOldTempFiles(const std::vector<std::filesystem::path>& names) {
  for (const std::filesystem::path& path : names) {
    if (IsOldTempName(path.filename().string())) unlink(path.c_str());
  }
}

// TakeDeadMark: true when the PendingKey mark `path` belongs to a writer that is gone; the lock
// on it then stays with `held` while the caller removes what the writer left.
bool TakeDeadMark(const std::filesystem::path& path, UniqueFd* held) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat locked {};
  if (!fd || fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return false;
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its writer lives
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || named.st_ino != locked.st_ino ||
      named.st_dev != locked.st_dev) {
    return false;
  }
  *held = std::move(fd);
  return true;
}

// HasCertificate: whether the certificate file beside the link `link` exists.
bool HasCertificate(const std::filesystem::path& link) {
  std::filesystem::path cert_file = link;
  cert_file.replace_extension(".cer");
  struct stat st {};
  return lstat(cert_file.c_str(), &st) == 0;
}

// RemoveLoneLinks: a link is written before its certificate, under the folder's lock, which the
// caller holds: a link without its certificate was left by a failed or killed writer. Returns
// the names that remain.
std::vector<std::filesystem::path> RemoveLoneLinks(std::vector<std::filesystem::path> names) {
  std::erase_if(names, [](const std::filesystem::path& path) {
    return path.extension() == ".link" && !HasCertificate(path) && unlink(path.c_str()) == 0;
  });
  return names;
}

void RemoveOrphans(const std::filesystem::path& folder) {
  RemoveStaleTempFiles(folder);
  auto store_names = Names(folder);
  if (!store_names) return;
  RemoveOldTempFiles(*store_names);
  store_names = RemoveLoneLinks(std::move(*store_names));
  const std::filesystem::path keys = folder / "keys";
  std::error_code ec;
  if (!std::filesystem::is_directory(keys, ec)) return;
  RemoveStaleTempFiles(keys);
  const auto key_names = Names(keys);
  if (!key_names) return;  // an unread folder proves no key an orphan
  RemoveOldTempFiles(*key_names);
  // The containers the store's links name; a key file of another is an orphan.
  std::set<std::string> linked;
  std::set<std::string> linked_with_certificate;
  for (const std::filesystem::path& path : *store_names) {
    if (path.extension() != ".link") continue;
    const auto text = ReadWholeFile(path);
    if (!text) return;  // a link that cannot be read may name any key
    const auto link = KeyLinkFromText(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (link && link->kind == KeyKind::kSoftware) {
      linked.insert(link->container);
      // A lone link that could not be removed names its key, but proves no certificate.
      if (HasCertificate(path)) linked_with_certificate.insert(link->container);
    }
  }
  // A mark whose writer is gone proves its key, when no link names it, an orphan of any age.
  for (const std::filesystem::path& path : *key_names) {
    if (path.extension() != kPendingKeyExtension) continue;
    UniqueFd mark;
    if (!TakeDeadMark(path, &mark)) continue;
    const std::string container = path.stem().string();
    if (linked_with_certificate.count(container) == 0 && IsSafeContainerName(container)) {
      unlink((keys / (container + ".key")).c_str());
    }
    unlink(path.c_str());
  }
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const std::filesystem::path& path : *key_names) {
    if (path.extension() != ".key" || linked.count(path.stem().string()) != 0) continue;
    // A key is stored before its certificate is added, in another call: a young key may be
    // on its way into the store.
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec || now - written < kOrphanKeyAge) continue;
    unlink(path.c_str());
  }
}

}  // namespace

void RemoveStoreLeftovers(const std::filesystem::path& folder) {
  // Housekeeping: the operation's own last error is not this sweep's business.
  const DWORD saved = GetLastError();
  RemoveOrphans(folder);
  SetLastError(saved);
}

bool PendingKey::Begin(const std::filesystem::path& key_folder, const std::string& container) {
  Done();
  if (mkdir(key_folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // Relative to the key folder, as the key itself is written, whatever the length of its path.
  UniqueFd folder = OpenStoreFolder(key_folder);
  if (!folder) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  const std::string name = container + std::string(kPendingKeyExtension);
  for (int attempt = 0; attempt < 100; ++attempt) {
    UniqueFd fd(openat(folder.get(), name.c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    struct stat st {};
    while (flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        SetLastErrorFromErrno(errno);
        return false;
      }
    }
    if (fstat(fd.get(), &st) != 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    // A cleaner took the mark between its creation and this lock: make it again.
    if (st.st_nlink == 0) continue;
    folder_ = std::move(folder);
    name_ = name;
    fd_ = std::move(fd);
    return true;
  }
  SetLastErrorFromErrno(EEXIST);
  return false;
}

void PendingKey::Done() {
  if (!fd_) return;
  // Unlinked before the lock goes, so no cleaner ever takes a finished mark for a dead one.
  unlinkat(folder_.get(), name_.c_str(), 0);
  fd_.Reset();
  folder_.Reset();
  name_.clear();
}

namespace {

// FolderOf: the folder part of `path`, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

UniqueFd OpenStoreFolder(const std::filesystem::path& folder) {
  return UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int RemoveEntry(const std::filesystem::path& folder, const std::string& name) {
  const UniqueFd dir = OpenStoreFolder(folder);
  if (!dir) return errno;
  return unlinkat(dir.get(), name.c_str(), 0) == 0 ? 0 : errno;
}

UniqueFd OpenStoreFile(const std::filesystem::path& path) {
  const UniqueFd folder = OpenStoreFolder(FolderOf(path));
  if (!folder) return UniqueFd();
  int error = 0;
  UniqueFd fd = OpenRegularFileAt(folder.get(), path.filename().c_str(), &error);
  if (!fd) errno = error;
  return fd;
}

std::optional<std::vector<BYTE>> ReadWholeFile(const std::filesystem::path& path) {
  const UniqueFd fd = OpenStoreFile(path);
  int error = errno;
  std::string text;
  if (!fd || !ReadToEnd(fd.get(), kMaxStoreFileSize, &text, &error)) {
    SetLastErrorFromErrno(error);
    return std::nullopt;
  }
  return std::vector<BYTE>(text.begin(), text.end());
}

std::optional<std::vector<BYTE>> ReadStoreFileAt(int folder_fd,
                                                 const std::filesystem::path& folder,
                                                 const std::string& name, TrustedOwner owner,
                                                 int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  const UniqueFd fd = OpenRegularFileAt(folder_fd, name.c_str(), error);
  if (!fd) {
    SetLastErrorFromErrno(*error);
    return std::nullopt;
  }
  // The folder is judged by the descriptor the file was opened in, not by its path again.
  if (!CheckTrustedFileIn(folder / name, fd.get(), folder_fd, owner)) {
    *error = EPERM;
    SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
    return std::nullopt;
  }
  std::string text;
  if (!ReadToEnd(fd.get(), kMaxStoreFileSize, &text, error)) {
    SetLastErrorFromErrno(*error);
    return std::nullopt;
  }
  return std::vector<BYTE>(text.begin(), text.end());
}

std::optional<std::vector<BYTE>> ReadStoreFile(const std::filesystem::path& path,
                                               TrustedOwner owner) {
  const std::filesystem::path folder = FolderOf(path);
  const UniqueFd folder_fd = OpenStoreFolder(folder);
  if (!folder_fd) {
    SetLastErrorFromErrno(errno);
    return std::nullopt;
  }
  return ReadStoreFileAt(folder_fd.get(), folder, path.filename().string(), owner, nullptr);
}

std::string KeyLinkToText(const KeyLink& link) {
  std::string out;
  out += "provider=" + link.provider + "\n";
  out += "container=" + link.container + "\n";
  out += "type=" + std::to_string(link.provider_type) + "\n";
  out += "spec=" + std::to_string(link.key_spec) + "\n";
  out += std::string("kind=") + (link.kind == KeyKind::kPkcs11 ? "pkcs11" : "software") + "\n";
  return out;
}

namespace {

bool ParseDword(std::string_view text, DWORD* out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<KeyLink> KeyLinkFromText(std::string_view text) {
  KeyLink link;
  bool have_container = false;
  bool have_kind = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "provider") {
      link.provider = std::string(value);
    } else if (key == "container") {
      link.container = std::string(value);
      have_container = true;
    } else if (key == "type") {
      if (!ParseDword(value, &link.provider_type)) return std::nullopt;
    } else if (key == "spec") {
      if (!ParseDword(value, &link.key_spec)) return std::nullopt;
    } else if (key == "kind") {
      if (value == "software") {
        link.kind = KeyKind::kSoftware;
      } else if (value == "pkcs11") {
        link.kind = KeyKind::kPkcs11;
      } else {
        return std::nullopt;
      }
      have_kind = true;
    }
    // Unknown keys are skipped, so later versions may add some.
  }
  if (!have_container || !have_kind) return std::nullopt;
  if (link.kind == KeyKind::kSoftware && !IsSafeContainerName(link.container)) return std::nullopt;
  return link;
}

bool IsSafeContainerName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '{' || c == '}';
    if (!ok) return false;
  }
  return true;
}

}  // namespace platform::crypt
