// Software keys as PKCS#8 files and the resolution of key links to OpenSSL keys.
#include "platform/crypt/private_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_protection.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/store_files.h"
#include "platform/sys/errno_error.h"
#include "platform/sys/last_error.h"
#include "platform/sys/unique_fd.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"

namespace platform::crypt {
namespace {

std::mutex g_resolver_mutex;
Pkcs11KeyResolver g_pkcs11_resolver;

constexpr int kPassphraseTries = 3;
constexpr std::string_view kEncryptedArmour = "-----BEGIN ENCRYPTED PRIVATE KEY-----";

// The subject as the platform writes names ("CN=Jan Novák, ..."), its letters as they are.
std::u16string SubjectLine(const CertContext& cert) {
  return NameToString(X509_get_subject_name(cert.x509()), CERT_X500_NAME_STR).value_or(u"");
}

// RetryNotice: the texts' retry line with its "%d" replaced by `tries_left`.
std::u16string RetryNotice(const PassphrasePromptTexts& texts, int tries_left) {
  std::u16string notice = texts.retry;
  const std::string count = std::to_string(tries_left);
  if (const std::size_t at = notice.find(u"%d"); at != std::u16string::npos) {
    notice.replace(at, 2, std::u16string(count.begin(), count.end()));
  }
  return notice;
}

// AskPassphrase: the prompt for try number `attempt` (0 first) of the key of `cert`; after the
// first, the notice says the last passphrase was wrong and how many tries remain.
INT_PTR AskPassphrase(const CertContext& cert, const PassphrasePromptTexts& texts, int attempt,
                      std::string* passphrase) {
  ui::PinPromptDetails details;
  if (attempt > 0) details.notice = RetryNotice(texts, kPassphraseTries - attempt);
  details.cancel_button = texts.cancel_button;
  return ui::PromptForPin(nullptr, texts.caption, SubjectLine(cert), details, passphrase);
}

// What the passphrase callback learnt in one try: whether the user was asked and how the
// prompt ended. OpenSSL's decoders may ask more than once for one file; the user is asked once.
struct PromptState {
  const CertContext* cert = nullptr;
  const PassphrasePromptTexts* texts = nullptr;
  int attempt = 0;
  bool asked = false;
  INT_PTR answer = 0;  // IDOK, IDCANCEL, or 0: no dialog could be shown
  std::string passphrase;
  ~PromptState() { ui::WipeSecret(passphrase); }
};

int PassphraseCallback(char* buf, int size, int /*rwflag*/, void* user) {
  auto* state = static_cast<PromptState*>(user);
  if (!state->asked) {
    state->asked = true;
    // The prompt names the key by its certificate's subject.
    state->answer = AskPassphrase(*state->cert, *state->texts, state->attempt, &state->passphrase);
  }
  if (state->answer != IDOK || state->passphrase.size() > static_cast<std::size_t>(size)) {
    return -1;
  }
  std::copy(state->passphrase.begin(), state->passphrase.end(), buf);
  return static_cast<int>(state->passphrase.size());
}

// PromptRefused: whether the passphrase prompt's `answer` ends the tries, with the last error
// saying why: NTE_SILENT_CONTEXT (no dialog could be shown) or SCARD_W_CANCELLED_BY_USER.
bool PromptRefused(INT_PTR answer) {
  if (answer == 0) {
    SetLastError(static_cast<DWORD>(NTE_SILENT_CONTEXT));
    return true;
  }
  if (answer != IDOK) {
    SetLastError(static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER));
    return true;
  }
  return false;
}

// ProtectionRefused: whether the protection `alg` of an encrypted key rules out asking for its
// passphrase at all, with the last error saying why: NTE_NOT_SUPPORTED (more work than the bound),
// NTE_BAD_ALGID (no provider has its algorithms), NTE_BAD_KEY (unreadable parameters).
bool ProtectionRefused(const X509_ALGOR* alg) {
  switch (CheckPbeProtection(alg, LibraryContext())) {
    case Protection::kUsable: return false;
    case Protection::kTooMuchWork: SetLastError(static_cast<DWORD>(NTE_NOT_SUPPORTED)); break;
    case Protection::kUnsupported: SetLastError(static_cast<DWORD>(NTE_BAD_ALGID)); break;
    case Protection::kMalformed: SetLastError(static_cast<DWORD>(NTE_BAD_KEY)); break;
  }
  return true;
}

// DecodeProtectedKey: the encrypted PKCS#8 key in `bytes`, as DecodeKeyFile. Each try derives the
// key from the passphrase once: OpenSSL's generic decoders would derive it again for every key
// type they try, which at a current work factor is a long wait.
EvpPkeyPtr DecodeProtectedKey(const CertContext& cert, std::span<const BYTE> bytes,
                              const PassphrasePromptTexts& texts) {
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) {
    SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
    return nullptr;
  }
  const X509SigPtr encrypted(PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
  if (!encrypted) {
    ERR_clear_error();
    SetLastError(static_cast<DWORD>(NTE_BAD_KEY));
    return nullptr;
  }
  const X509_ALGOR* alg = nullptr;
  X509_SIG_get0(encrypted.get(), &alg, nullptr);
  if (ProtectionRefused(alg)) return nullptr;
  for (int attempt = 0; attempt < kPassphraseTries; ++attempt) {
    PromptState state;
    state.answer = AskPassphrase(cert, texts, attempt, &state.passphrase);
    if (PromptRefused(state.answer)) return nullptr;
    const Pkcs8InfoPtr info(PKCS8_decrypt_ex(encrypted.get(), state.passphrase.data(),
                                             static_cast<int>(state.passphrase.size()),
                                             LibraryContext(), nullptr));
    if (info) {
      EvpPkeyPtr key(EVP_PKCS82PKEY_ex(info.get(), LibraryContext(), nullptr));
      if (key) return key;
    }
    // A wrong passphrase (its padding may even check out by chance): asked again.
    ERR_clear_error();
  }
  SetLastError(static_cast<DWORD>(ERROR_INVALID_PASSWORD));
  return nullptr;
}

// DecodeKeyFile: the key in the PKCS#8 text `bytes`, asking for its passphrase when it is
// encrypted: a wrong one is asked again, up to kPassphraseTries times. Null with the last error:
// SCARD_W_CANCELLED_BY_USER (the prompt cancelled), NTE_SILENT_CONTEXT (no dialog could be
// shown), ERROR_INVALID_PASSWORD (every try wrong), NTE_NOT_SUPPORTED or NTE_BAD_ALGID (a
// protection refused before asking), NTE_BAD_KEY (a damaged file).
EvpPkeyPtr DecodeKeyFile(const CertContext& cert, std::span<const BYTE> bytes,
                         const PassphrasePromptTexts& texts) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(kEncryptedArmour)) return DecodeProtectedKey(cert, bytes, texts);
  for (int attempt = 0; attempt < kPassphraseTries; ++attempt) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) {
      SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
      return nullptr;
    }
    PromptState state;
    state.cert = &cert;
    state.texts = &texts;
    state.attempt = attempt;
    EvpPkeyPtr key(PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, PassphraseCallback, &state,
                                              LibraryContext(), nullptr));
    if (key) return key;
    ERR_clear_error();
    if (!state.asked) {
      // Not encrypted, yet unreadable: asking would not help.
      SetLastError(static_cast<DWORD>(NTE_BAD_KEY));
      return nullptr;
    }
    if (PromptRefused(state.answer)) return nullptr;
  }
  SetLastError(static_cast<DWORD>(ERROR_INVALID_PASSWORD));
  return nullptr;
}

// A protected key is PKCS#8 under PBES2: AES-256-CBC with a key from PBKDF2-HMAC-SHA256 over
// the passphrase and a fresh salt. The work factor is a current one; files written with fewer
// iterations keep opening, since a file names its own.
constexpr int kProtectedKeyIterations = 600000;

// WriteProtectedKey: `key` encrypted under `passphrase` as PEM into `bio`; 1, or 0 on failure.
int WriteProtectedKey(BIO* bio, EVP_PKEY* key, const std::string& passphrase) {
  const Pkcs8InfoPtr info(EVP_PKEY2PKCS8(key));
  if (!info) return 0;
  // -1: no PKCS#5 v1 scheme, PBES2 with the cipher; the PRF is PBKDF2's HMAC-SHA256.
  const X509SigPtr encrypted(PKCS8_encrypt_ex(
      -1, EVP_aes_256_cbc(), passphrase.data(), static_cast<int>(passphrase.size()), nullptr, 0,
      kProtectedKeyIterations, info.get(), LibraryContext(), nullptr));
  if (!encrypted) return 0;
  return PEM_write_bio_PKCS8(bio, encrypted.get());
}

// OpenKeyFile: the key file of `link` opened for reading after the ownership and mode check;
// -1 with *error set, and `*cause` (when given) set to the errno of the refusal: as
// OpenStoreFile, EPERM for a file others may read or that is not the user's.
UniqueFd OpenKeyFile(const KeyLink& link, DWORD* error, off_t* size, int* cause = nullptr) {
  int ignored = 0;
  if (cause == nullptr) cause = &ignored;
  *cause = 0;
  if (!IsSafeContainerName(link.container)) {
    *error = static_cast<DWORD>(NTE_BAD_KEYSET);
    *cause = ENOENT;
    return UniqueFd();
  }
  // A FIFO, device or folder under the key's name is refused as no key file of the user's,
  // without waiting for a FIFO's writer.
  UniqueFd fd = OpenStoreFile(SoftwareKeyFile(link));
  if (!fd) {
    *cause = errno;
    *error = static_cast<DWORD>(*cause == EINVAL || *cause == EISDIR ? NTE_PERM : NTE_BAD_KEYSET);
    return fd;
  }
  struct stat st {};
  // As ssh does for its keys: a key file that others can read or write, or that is not the
  // user's own, is refused.
  if (fstat(fd.get(), &st) != 0 || (st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
    *error = static_cast<DWORD>(NTE_PERM);
    *cause = EPERM;
    return UniqueFd();
  }
  if (size != nullptr) *size = st.st_size;
  return fd;
}

}  // namespace

DWORD CheckSoftwareKeyFile(const KeyLink& link, int* cause) {
  DWORD error = 0;
  OpenKeyFile(link, &error, nullptr, cause);
  return error;
}

std::filesystem::path SoftwareKeyFile(const KeyLink& link) {
  if (!IsSafeContainerName(link.container)) return {};
  return SoftwareKeyFolder() / (link.container + ".key");
}

std::filesystem::path SoftwareKeyFolder() {
  const std::filesystem::path my = SystemStoreFolder(kStoreMy);
  return my.empty() ? my : my / "keys";
}

bool StoreSoftwareKey(EVP_PKEY* key, const std::optional<std::string>& passphrase, KeyLink* link) {
  const std::string container = NewKeyContainerName();
  return !container.empty() && StoreSoftwareKeyIn(key, passphrase, container, link);
}

std::string NewKeyContainerName() {
  BYTE random[16];
  if (RAND_bytes_ex(LibraryContext(), random, sizeof random, 0) != 1) {
    SetLastError(static_cast<DWORD>(NTE_BAD_KEYSET));
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string container = "key-";
  for (BYTE b : random) {
    container.push_back(kHex[b >> 4]);
    container.push_back(kHex[b & 15]);
  }
  return container;
}

bool StoreSoftwareKeyIn(EVP_PKEY* key, const std::optional<std::string>& passphrase,
                        const std::string& container, KeyLink* link) {
  if (key == nullptr || link == nullptr || !IsSafeContainerName(container)) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return false;
  }
  // The personal store's folder first, then its key folder, both 0700.
  if (!CertStore::OpenSystem(kStoreMy)) return false;
  const std::filesystem::path folder = SoftwareKeyFolder();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  const bool encrypt = passphrase && !passphrase->empty();
  int ok = 0;
  if (bio && !encrypt) {
    ok = PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  } else if (bio) {
    ok = WriteProtectedKey(bio.get(), key, *passphrase);
  }
  if (ok != 1) {
    SetLastError(static_cast<DWORD>(NTE_BAD_KEY));
    return false;
  }
  BUF_MEM* mem = nullptr;
  BIO_get_mem_ptr(bio.get(), &mem);
  KeyLink made;
  made.provider = kSoftwareKeyProvider;
  made.container = container;
  made.provider_type = 0;
  made.key_spec = AT_KEYEXCHANGE;
  made.kind = KeyKind::kSoftware;
  const bool written = WriteFileAtomic(
      SoftwareKeyFile(made), std::span(reinterpret_cast<const BYTE*>(mem->data), mem->length));
  OPENSSL_cleanse(mem->data, mem->length);
  if (!written) return false;
  *link = made;
  return true;
}

bool IsProtectedSoftwareKey(const KeyLink& link) {
  if (link.kind != KeyKind::kSoftware || !IsSafeContainerName(link.container)) return false;
  const UniqueFd fd = OpenStoreFile(SoftwareKeyFile(link));
  if (!fd) return false;
  char head[kEncryptedArmour.size()];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(fd.get(), head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const bool encrypted = std::string_view(head, got) == kEncryptedArmour;
  OPENSSL_cleanse(head, sizeof head);
  return encrypted;
}

bool DeleteSoftwareKey(const KeyLink& link) {
  if (link.kind != KeyKind::kSoftware || !IsSafeContainerName(link.container)) return false;
  // Relative to the key folder, as the key was written, whatever the length of its path.
  const int error = RemoveEntry(SoftwareKeyFolder(), SoftwareKeyFile(link).filename().string());
  return error == 0 || error == ENOENT;
}

EvpPkeyPtr AcquirePrivateKey(const CertContext& cert, const PassphrasePromptTexts& texts) {
  const std::optional<KeyLink>& link = cert.key_link();
  if (!link || link->container.empty()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
    return nullptr;
  }
  EvpPkeyPtr key;
  if (link->kind == KeyKind::kPkcs11) {
    Pkcs11KeyResolver resolver;
    {
      std::lock_guard guard(g_resolver_mutex);
      resolver = g_pkcs11_resolver;
    }
    if (!resolver) {
      SetLastError(static_cast<DWORD>(NTE_BAD_KEYSET));
      return nullptr;
    }
    key = resolver(cert, *link);
    if (!key) return nullptr;  // the resolver set the last error
  } else {
    DWORD error = 0;
    off_t size = 0;
    const UniqueFd fd = OpenKeyFile(*link, &error, &size);
    if (!fd) {
      SetLastError(error);
      return nullptr;
    }
    // Read straight into one buffer of the file's size, so no copy of the key is left behind
    // in memory that is not cleansed.
    std::vector<BYTE> bytes(static_cast<size_t>(std::max<off_t>(size, 0)));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    key = DecodeKeyFile(cert, bytes, texts);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!key) return nullptr;
  }
  if (EVP_PKEY_eq(key.get(), X509_get0_pubkey(cert.x509())) != 1) {
    SetLastError(static_cast<DWORD>(NTE_BAD_PUBLIC_KEY));
    return nullptr;
  }
  return key;
}

void SetPkcs11KeyResolver(Pkcs11KeyResolver resolver) {
  std::lock_guard guard(g_resolver_mutex);
  g_pkcs11_resolver = std::move(resolver);
}

}  // namespace platform::crypt
