// nodrim-certstore: puts certificates, their keys and CRLs into the current user's stores,
// lists and deletes them, as a person sets up a certificate before using the system.
//
//   nodrim-certstore import-pfx <file.p12> [--protect] [--passphrase-file <file>]
//   nodrim-certstore import <AddressBook|CA|ROOT> <certificate or CRL file, PEM or DER>
//   nodrim-certstore list [<MY|AddressBook|CA|ROOT>] [--all]
//   nodrim-certstore delete <MY|AddressBook|CA|ROOT> <SHA-1 thumbprint>
//   nodrim-certstore --help
//
// The PKCS#12 passphrase is read from the terminal without echo, or from the first line of the
// file given; never from the command line. The private key goes into the personal store as a
// PKCS#8 file of mode 0600 in the user's own 0700 folder, which is what protects it, so it opens
// without a prompt. With --protect it is stored encrypted under the file's passphrase, which the
// process that first uses the key then asks for. Importing the same certificate again replaces
// its key file. import takes every certificate and CRL of the file (a chain.pem whole); a file
// with a block that cannot be read is refused as a whole. "ROOT" lists the machine's anchors as
// the system's; they cannot be deleted, and a list of every store names them in one line unless
// --all is given. Thumbprints are taken in any case, with or without colons or blanks between
// the bytes. A store file that cannot be read is listed as such, and the list then fails.
// Exit status: 0 done, 1 failed, 2 usage error.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_protection.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/pem_blocks.h"
#include "platform/crypt/pkcs12_import.h"
#include "platform/crypt/private_key.h"
#include "platform/sys/last_error.h"
#include "platform/sys/named_input.h"
#include "platform/sys/system_message.h"
#include "platform/sys/user_state.h"
#include "platform/text/code_page.h"
#include "platform/text/escape.h"
#include "platform/win_error.h"

namespace {

using namespace platform::crypt;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: nodrim-certstore import-pfx <file.p12> [--protect] [--passphrase-file <file>]\n"
    "       nodrim-certstore import <AddressBook|CA|ROOT> <certificate or CRL file>\n"
    "       nodrim-certstore list [<MY|AddressBook|CA|ROOT>] [--all]\n"
    "       nodrim-certstore delete <MY|AddressBook|CA|ROOT> <SHA-1 thumbprint>\n"
    "       nodrim-certstore --help\n"
    "import takes every certificate and CRL of the file, PEM or DER.\n"
    "list without a store shows your own certificates of every store and counts the\n"
    "machine's anchors in \"ROOT\" in one line; --all or list ROOT shows them too. A key\n"
    "marked protected is encrypted under its passphrase. A thumbprint may be written in any\n"
    "case, with colons or blanks between its bytes (as openssl x509 -fingerprint prints it).\n"
    "Exit status: 0 done, 1 failed (the reason on standard error), 2 usage error.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// OpenStore: the system store `name`; null after a usage message when there is no such store.
CertStoreRef OpenStore(const std::string& name, int* status) {
  if (SystemStoreFolder(name).empty()) {
    std::fprintf(stderr, "nodrim-certstore: %s: no such store\n", name.c_str());
    *status = Usage();
    return nullptr;
  }
  CertStoreRef store = CertStore::OpenSystem(name);
  if (!store) {
    std::fprintf(stderr, "nodrim-certstore: %s: cannot be opened: %s\n", name.c_str(),
                 platform::SystemErrorLine(GetLastError()).c_str());
    *status = kExitFailed;
  }
  return store;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "nodrim-certstore: %s\n", what.c_str());
  return kExitFailed;
}

std::string ErrorText(DWORD code) { return platform::SystemErrorLine(code); }

// The most a certificate, CRL or PKCS#12 file and a passphrase file may hold: far beyond any
// real one, and a device without end (/dev/zero) stops there.
constexpr std::size_t kMaxInputFile = std::size_t{64} << 20;
constexpr std::size_t kMaxPassphraseFile = std::size_t{1} << 20;

// ReadInput: the content of the file, pipe or terminal `path` names, of at most `max_size`
// bytes; nullopt with `*why` set to "<path>: cannot be read: <reason>" (the system's text of
// the error, or what is wrong with such an input).
std::optional<std::string> ReadInput(const char* path, std::size_t max_size, std::string* why) {
  std::string text;
  int error = 0;
  if (platform::ReadNamedInput(path, max_size, &text, &error)) return text;
  std::string reason = platform::NamedInputProblem(error, max_size);
  if (reason.empty()) reason = std::strerror(error);
  *why = std::string(path) + ": cannot be read: " + reason;
  return std::nullopt;
}

// ReadPassphrase: the first line of `file`, or typed at the terminal without echo; nullopt with
// `*why` set.
std::optional<std::string> ReadPassphrase(const char* file, std::string* why) {
  std::string pass;
  if (file != nullptr) {
    auto text = ReadInput(file, kMaxPassphraseFile, why);
    if (!text) return std::nullopt;
    pass = text->substr(0, text->find('\n'));
    if (!pass.empty() && pass.back() == '\r') pass.pop_back();
    OPENSSL_cleanse(text->data(), text->size());
    return pass;
  }
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) {
    *why = "no terminal to ask the passphrase on; use --passphrase-file";
    return std::nullopt;
  }
  std::fprintf(tty, "PKCS#12 passphrase: ");
  std::fflush(tty);
  termios old_mode{};
  const bool have_mode = tcgetattr(fileno(tty), &old_mode) == 0;
  if (have_mode) {
    termios quiet = old_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(tty), TCSANOW, &quiet);
  }
  int c;
  while ((c = std::fgetc(tty)) != EOF && c != '\n') pass.push_back(static_cast<char>(c));
  if (have_mode) tcsetattr(fileno(tty), TCSANOW, &old_mode);
  std::fprintf(tty, "\n");
  std::fclose(tty);
  return pass;
}

// Utf8Name: the name as the system writes it, its control characters escaped, so a name can
// never make a listing line of its own.
std::string Utf8Name(const X509_NAME* name) {
  auto text = NameToString(name, CERT_X500_NAME_STR);
  return text ? platform::text::EscapeControls(platform::text::Utf16ToUtf8(*text))
              : std::string("?");
}

std::string TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

std::string SerialText(X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
    const BYTE b = ASN1_STRING_get0_data(serial)[i];
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

void PrintCert(const CertStore& store, const CertContext& cert) {
  std::printf("[%s] %s\n", store.name().c_str(), Sha1Hex(cert.sha1()).c_str());
  if (store.IsMachineAnchor(cert)) std::printf("  Held by: the system (read-only)\n");
  std::printf("  Subject: %s\n", Utf8Name(X509_get_subject_name(cert.x509())).c_str());
  std::printf("  Issuer:  %s\n", Utf8Name(X509_get_issuer_name(cert.x509())).c_str());
  std::printf("  Serial:  %s\n", SerialText(cert.x509()).c_str());
  std::printf("  Valid:   %s - %s\n", TimeText(X509_get0_notBefore(cert.x509())).c_str(),
              TimeText(X509_get0_notAfter(cert.x509())).c_str());
  if (const auto& link = cert.key_link()) {
    std::string state;
    if (link->kind == KeyKind::kSoftware) {
      int cause = 0;
      const DWORD error = CheckSoftwareKeyFile(*link, &cause);
      const std::string file = platform::text::EscapeControls(SoftwareKeyFile(*link).string());
      const bool regular = cause != ELOOP && cause != EISDIR && cause != EINVAL;
      state = error == 0 ? ""
              : !regular ? " REFUSED: the key file " + file + " is no regular file"
              : error == static_cast<DWORD>(NTE_PERM)
                  ? " REFUSED: the key file " + file +
                        " can be read by other users or is not yours (chmod 600 it)"
                  : " MISSING: the key file " + file + " is gone";
    }
    const char* kind = link->kind == KeyKind::kPkcs11 ? "token"
                       : IsProtectedSoftwareKey(*link) ? "software, protected"
                                                       : "software";
    // A token's label, which names a card's container, is the card's text.
    std::printf("  Key:     %s / %s (%s)%s\n",
                platform::text::EscapeControls(link->provider).c_str(),
                platform::text::EscapeControls(link->container).c_str(), kind, state.c_str());
  }
}

void PrintCrl(const CertStore& store, const CrlContext& crl) {
  std::printf("[%s] CRL %s\n", store.name().c_str(), Sha1Hex(crl.sha1()).c_str());
  std::printf("  Issuer:  %s\n", Utf8Name(X509_CRL_get_issuer(crl.crl())).c_str());
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl.crl());
  std::printf("  Updated: %s - %s\n", TimeText(X509_CRL_get0_lastUpdate(crl.crl())).c_str(),
              next != nullptr ? TimeText(next).c_str() : "no next update");
  const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.crl());
  std::printf("  Revoked: %d\n", revoked != nullptr ? sk_X509_REVOKED_num(revoked) : 0);
}

// StoreFile: what a certificate file holds: its certificates and CRLs, in the file's order.
struct StoreFile {
  std::vector<CertContextRef> certs;
  std::vector<CrlContextRef> crls;
  int damaged = 0;  // certificate or CRL blocks that do not parse
};

// ParseStoreFile: every certificate and CRL of a PEM file (other blocks, such as keys, are
// skipped), or the one DER certificate or CRL the file is.
StoreFile ParseStoreFile(const std::string& bytes) {
  const std::span<const BYTE> data(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  StoreFile out;
  const int blocks =
      ForEachPemBlock(data, [&](std::string_view label, std::span<const BYTE> der) {
        if (IsCertificateLabel(label)) {
          if (CertContextRef cert = CertContext::FromDer(der)) {
            out.certs.push_back(std::move(cert));
          } else {
            ++out.damaged;
          }
        } else if (IsCrlLabel(label)) {
          if (CrlContextRef crl = CrlContext::FromDer(der)) {
            out.crls.push_back(std::move(crl));
          } else {
            ++out.damaged;
          }
        }
      });
  if (blocks == 0) {
    if (CertContextRef cert = CertContext::FromDer(data)) {
      out.certs.push_back(std::move(cert));
    } else if (CrlContextRef crl = CrlContext::FromDer(data)) {
      out.crls.push_back(std::move(crl));
    }
  }
  return out;
}

int ImportPfx(int argc, char** argv) {
  const char* file = nullptr;
  const char* pass_file = nullptr;
  bool protect = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--passphrase-file") == 0 && i + 1 < argc) {
      pass_file = argv[++i];
    } else if (std::strcmp(argv[i], "--protect") == 0) {
      protect = true;
    } else if (file == nullptr && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (file == nullptr) return Usage();
  std::string why;
  auto bytes = ReadInput(file, kMaxInputFile, &why);
  if (!bytes) return Fail(why);
  std::optional<std::string> pass = ReadPassphrase(pass_file, &why);
  if (!pass) return Fail(why);
  const std::span<const BYTE> der(reinterpret_cast<const BYTE*>(bytes->data()), bytes->size());
  const Pkcs12Import imported = ImportPkcs12(der, *pass, protect);
  OPENSSL_cleanse(pass->data(), pass->size());
  switch (imported.failure) {
    case Pkcs12Failure::kNone:
      break;
    case Pkcs12Failure::kNoPassphraseToProtect:
      return Fail(std::string(file) +
                  ": has no passphrase to protect its key with; export it with a passphrase");
    case Pkcs12Failure::kNotPkcs12:
      return Fail(std::string(file) + ": not a PKCS#12 file");
    case Pkcs12Failure::kTooMuchWork:
      return Fail(std::string(file) + ": its protection names more than " +
                  std::to_string(kMaxPbeIterations) +
                  " iterations, more work than is allowed; export it with fewer");
    case Pkcs12Failure::kWrongPassphrase:
      return Fail(std::string(file) + ": wrong passphrase or damaged file");
    case Pkcs12Failure::kNoKeyWithCertificate:
      return Fail(std::string(file) + ": holds no private key with its certificate");
    case Pkcs12Failure::kKeyNotStored:
      return Fail("the private key cannot be stored: " + ErrorText(imported.error));
    case Pkcs12Failure::kCertificateNotAdded:
      return Fail("the certificate cannot be added to MY: " + ErrorText(imported.error));
  }
  if (const CertStoreRef my = CertStore::OpenSystem(kStoreMy)) PrintCert(*my, *imported.certificate);
  if (!imported.issuers.empty()) {
    const CertStoreRef ca = CertStore::OpenSystem(kStoreCa);
    for (const auto& c : imported.issuers) {
      if (ca) PrintCert(*ca, *c);
    }
  }
  return 0;
}

// ImportCrl: `crl` into `store`; the same CRL again is already there, a newer one of the same
// issuer replaces the old.
int ImportCrl(CertStore& store, const CrlContextRef& crl) {
  for (const CrlContextRef& have : store.Crls()) {
    if (have->IsIdentical(*crl)) {
      PrintCrl(store, *have);
      return 0;
    }
  }
  CrlContextRef added;
  if (!store.AddCrl(crl->der(), AddDisposition::kNewer, &added)) {
    const DWORD error = GetLastError();
    return Fail(error == static_cast<DWORD>(CRYPT_E_EXISTS)
                    ? "a CRL of this issuer at least as new is already in " + store.name()
                    : "the CRL cannot be added: " + ErrorText(error));
  }
  PrintCrl(store, *added);
  return 0;
}

int Import(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string store_name = argv[2];
  int status = 0;
  CertStoreRef store = OpenStore(store_name, &status);
  if (!store) return status;
  // A wrong store is a usage error, as an unknown one is.
  if (store->name() == kStoreMy) {
    std::fprintf(stderr,
                 "nodrim-certstore: %s: not AddressBook, CA or ROOT (use import-pfx for MY)\n",
                 store_name.c_str());
    return Usage();
  }
  std::string why;
  auto bytes = ReadInput(argv[3], kMaxInputFile, &why);
  if (!bytes) return Fail(why);
  // The whole file or nothing of it: a damaged block refuses the file before anything is added.
  const StoreFile parsed = ParseStoreFile(*bytes);
  if (parsed.damaged != 0) {
    return Fail(std::string(argv[3]) + ": " + std::to_string(parsed.damaged) +
                " of its certificate or CRL blocks cannot be read; nothing imported");
  }
  if (parsed.certs.empty() && parsed.crls.empty()) {
    return Fail(std::string(argv[3]) + ": not a certificate or CRL in PEM or DER");
  }
  for (const CertContextRef& cert : parsed.certs) {
    CertContextRef added;
    if (!store->AddCertificateContext(cert, AddDisposition::kUseExisting, &added)) {
      return Fail("the certificate cannot be added: " + ErrorText(GetLastError()));
    }
    PrintCert(*store, *added);
  }
  for (const CrlContextRef& crl : parsed.crls) {
    if (const int crl_status = ImportCrl(*store, crl); crl_status != 0) return crl_status;
  }
  return 0;
}

int List(int argc, char** argv) {
  std::optional<std::string> only;
  bool all = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) {
      all = true;
    } else if (!only && argv[i][0] != '-') {
      only = argv[i];
    } else {
      return Usage();
    }
  }
  std::vector<std::string> names = {kStoreMy, kStoreAddressBook, kStoreCa, kStoreRoot};
  if (only) names = {*only};
  // A store asked for by name, or --all, shows everything; the whole list counts the
  // machine's anchors instead of showing them among the user's own certificates.
  const bool show_anchors = all || only.has_value();
  int status = 0;
  for (const auto& name : names) {
    int open_status = 0;
    CertStoreRef store = OpenStore(name, &open_status);
    if (!store) return open_status;
    size_t anchors = 0;
    for (const auto& cert : store->Certificates()) {
      if (!show_anchors && store->IsMachineAnchor(*cert)) {
        ++anchors;
        continue;
      }
      PrintCert(*store, *cert);
    }
    for (const auto& crl : store->Crls()) PrintCrl(*store, *crl);
    // A file the store could not take is shown, never passed over: the listing fails.
    for (const UnreadEntry& entry : store->UnreadEntries()) {
      std::printf("[%s] %s cannot be read: %s\n", store->name().c_str(),
                  platform::text::EscapeControls(entry.file).c_str(), entry.reason.c_str());
      status = kExitFailed;
    }
    if (anchors != 0) {
      std::printf(
          "[%s] and %zu anchors held by the system (read-only; list %s or --all shows them)\n",
          store->name().c_str(), anchors, store->name().c_str());
    }
  }
  return status;
}

// NormalThumbprint: `text` without the colons and blanks between its bytes, in lower case.
std::string NormalThumbprint(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == ' ' || c == '\t') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

int Delete(int argc, char** argv) {
  if (argc != 4) return Usage();
  int status = 0;
  CertStoreRef store = OpenStore(argv[2], &status);
  if (!store) return status;
  const std::string want = NormalThumbprint(argv[3]);
  for (const auto& cert : store->Certificates()) {
    if (Sha1Hex(cert->sha1()) != want) continue;
    if (!store->DeleteCertificate(*cert)) {
      const DWORD error = GetLastError();
      return Fail(error == static_cast<DWORD>(ERROR_ACCESS_DENIED)
                      ? want + " is one of the system's anchors; it cannot be deleted here"
                      : "the certificate cannot be deleted: " + ErrorText(error));
    }
    // A deleted personal certificate takes its software key along.
    if (cert->key_link() && cert->key_link()->kind == KeyKind::kSoftware) {
      DeleteSoftwareKey(*cert->key_link());
    }
    std::printf("deleted %s from %s\n", want.c_str(), store->name().c_str());
    return 0;
  }
  for (const auto& crl : store->Crls()) {
    if (Sha1Hex(crl->sha1()) != want) continue;
    if (!store->DeleteCrl(*crl)) {
      return Fail("the CRL cannot be deleted: " + ErrorText(GetLastError()));
    }
    std::printf("deleted CRL %s from %s\n", want.c_str(), store->name().c_str());
    return 0;
  }
  return Fail(want + ": not in " + store->name());
}

int Run(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (const auto missing = platform::MissingUserStateRoot(); !missing.empty()) {
    return Fail(std::string(platform::kUserStateEnv) + " names " + missing.string() +
                ", which is no folder; make it or unset " + platform::kUserStateEnv);
  }
  if (command == "import-pfx") return ImportPfx(argc, argv);
  if (command == "import") return Import(argc, argv);
  if (command == "list") return List(argc, argv);
  if (command == "delete") return Delete(argc, argv);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever goes wrong ends as a failure with its reason, never as an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
