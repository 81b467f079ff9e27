// The private keys behind key links: software keys as PKCS#8 files in the personal store's key
// folder (mode 0600 enforced, optionally passphrase-encrypted; the passphrase is asked through
// the platform's PIN prompt, platform/ui/pin_prompt.h), and a hook for the token layer's PKCS#11
// keys.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/ossl_ptr.h"

namespace platform::crypt {

// SoftwareKeyFolder: the folder of the software keys (inside the personal store), not created.
std::filesystem::path SoftwareKeyFolder();

// StoreSoftwareKey: writes `key` as a PKCS#8 file (PEM armour) (encrypted with AES-256 under
// `passphrase` when one is given and not empty) in a new container and returns its link in *link.
// False with the last error set; nothing is left behind on failure.
bool StoreSoftwareKey(EVP_PKEY* key, const std::optional<std::string>& passphrase, KeyLink* link);

// NewKeyContainerName: a fresh random container name for a software key; empty with
// NTE_BAD_KEYSET when no random bytes can be had.
std::string NewKeyContainerName();

// StoreSoftwareKeyIn: as StoreSoftwareKey, into the container `container` (a safe container
// name) chosen by the caller; a key file already there is replaced in one rename.
bool StoreSoftwareKeyIn(EVP_PKEY* key, const std::optional<std::string>& passphrase,
                        const std::string& container, KeyLink* link);

// IsProtectedSoftwareKey: whether the key file of a software link is encrypted under a
// passphrase (read from its PEM armour, nothing decrypted); false when it cannot be read.
bool IsProtectedSoftwareKey(const KeyLink& link);

// SoftwareKeyFile: the key file a software link names (inside SoftwareKeyFolder()); empty for
// a container name that could leave that folder.
std::filesystem::path SoftwareKeyFile(const KeyLink& link);

// DeleteSoftwareKey: removes the key file of a software link; true when it is gone.
bool DeleteSoftwareKey(const KeyLink& link);

// CheckSoftwareKeyFile: 0 when the key file of a software link is there and only the user can
// read it; NTE_BAD_KEYSET (no such file, or a link) or NTE_PERM (others may read it, not the
// user's, or a FIFO, device or folder). `*cause` (when given) tells which: 0, or the errno of
// the refusal (ENOENT, ELOOP for a link, EISDIR, EINVAL for another kind of file, EPERM for
// the owner or mode).
DWORD CheckSoftwareKeyFile(const KeyLink& link, int* cause = nullptr);

// PassphrasePromptTexts: the passphrase prompt's texts in the language of whoever opens the
// key (the platform's own Czech ones unless the caller gives its own). `caption` is the window
// title; `retry` is shown above the key's name on every prompt after a wrong passphrase, its
// "%d" replaced by the number of tries left; `cancel_button` names the cancel button (empty:
// the prompt's own).
struct PassphrasePromptTexts {
  std::u16string caption = u"Heslo k soukromému klíči";
  std::u16string retry = u"Zadané heslo nebylo správné. Zbývající počet pokusů: %d";
  std::u16string cancel_button;
};

// AcquirePrivateKey: opens the private key that `cert`'s key link names and checks that it
// belongs to the certificate. An encrypted key file asks for its passphrase through the PIN
// prompt with `texts`, again after a wrong one (saying so), three times at most; its protection
// is judged before anything is asked (key_protection.h). Null with the last error:
// CRYPT_E_NO_KEY_PROPERTY (no link), NTE_BAD_KEYSET (no key file / no token layer), NTE_PERM (a
// key file that others may read or that is not the user's), SCARD_W_CANCELLED_BY_USER (the
// passphrase prompt cancelled), NTE_SILENT_CONTEXT (a passphrase is needed and no dialog could
// be shown), ERROR_INVALID_PASSWORD (three wrong passphrases), NTE_NOT_SUPPORTED (the file's
// protection names more work than kMaxPbeIterations allows), NTE_BAD_ALGID (a protection whose
// algorithms no provider offers), NTE_BAD_KEY (a damaged file), NTE_BAD_PUBLIC_KEY (the key is
// not the certificate's).
EvpPkeyPtr AcquirePrivateKey(const CertContext& cert, const PassphrasePromptTexts& texts = {});

// The token layer installs the resolver of PKCS#11 links here (an empty function removes it).
using Pkcs11KeyResolver = std::function<EvpPkeyPtr(const CertContext&, const KeyLink&)>;
void SetPkcs11KeyResolver(Pkcs11KeyResolver resolver);

}  // namespace platform::crypt
