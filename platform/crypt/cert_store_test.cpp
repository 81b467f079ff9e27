// Contexts and stores: bytes kept as encoded, the add rules, lookups by issuer and serial,
// system stores shared by processes, and CRLs kept apart from certificates.
#include "platform/crypt/cert_store.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/crypt/name_string.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace platform::crypt {
namespace {

using crypt_testing::TestPki;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;

// Reads the DER file of one test PKI certificate, "<name>.cert.der", from the TestPki() folder.
std::vector<BYTE> CertDer(const char* name) {
  return ReadFileBytes(TestPki() / (std::string(name) + ".cert.der"));
}

TEST(CertContextTest, KeepsTheBytesAndRefusesWhatIsNoSingleCertificate) {
  const std::vector<BYTE> der = CertDer("sign");
  CertContextRef cert = CertContext::FromDer(der);
  ASSERT_TRUE(cert);
  // FromDer keeps the exact bytes it was given, so der() returns them unchanged.
  EXPECT_EQ(cert->der(), der);
  // The thumbprint against the openssl tool's SHA-1 fingerprint.
  const std::string fp =
      RunProcess({"openssl", "x509", "-in", (TestPki() / "sign.cert.pem").string(), "-noout",
                  "-fingerprint", "-sha1"})
          .out;
  std::string want;
  // The tool prints "SHA1 Fingerprint=AB:CD:..." and a newline; only the hex digits after '=' are
  // kept, lowercased, so "AB:CD\n" becomes "abcd".
  for (char c : fp.substr(fp.find('=') + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(c))) want.push_back(std::tolower(c));
  }
  // This comparison assumes Sha1Hex writes lowercase hex with no separators.
  EXPECT_EQ(Sha1Hex(cert->sha1()), want);

  // One byte appended and one cut off: both must be refused, so FromDer takes exactly one complete
  // certificate and nothing more.
  std::vector<BYTE> trailing = der;
  trailing.push_back(0);
  std::vector<BYTE> cut(der.begin(), der.end() - 1);
  const struct {
    const char* what;
    std::vector<BYTE> bytes;
  } kBad[] = {
      {"empty", {}},
      {"a trailing byte after the certificate", trailing},
      {"the last byte missing", cut},
      {"a CRL", ReadFileBytes(TestPki() / "root-ca.crl.der")},
  };
  for (const auto& row : kBad) {
    SCOPED_TRACE(row.what);
    // The code is cleared first so that the check below shows FromDer itself set it.
    SetLastError(0);
    EXPECT_FALSE(CertContext::FromDer(row.bytes));
    // Every refused input, the empty one included, sets the same code.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  }
}

TEST(MemoryStoreTest, AddRulesKeepOrderAndRefuseAnEqualNewer) {
  CertStoreRef store = CertStore::OpenMemory();
  CertContextRef a, b, again;
  // a and b receive the store's contexts, which the later lookups are compared against by
  // identity.
  ASSERT_TRUE(store->AddCertificate(CertDer("sign"), AddDisposition::kNewer, &a));
  ASSERT_TRUE(store->AddCertificate(CertDer("encrypt"), AddDisposition::kNewer, &b));
  SetLastError(0);
  // With kNewer, an equal certificate is not newer, so it is refused with CRYPT_E_EXISTS and
  // nothing is added.
  EXPECT_FALSE(store->AddCertificate(CertDer("sign"), AddDisposition::kNewer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
  ASSERT_TRUE(store->AddCertificate(CertDer("sign"), AddDisposition::kUseExisting, &again));
  // kUseExisting hands back the context already stored rather than a new one, so the two pointers
  // compare equal.
  EXPECT_EQ(again, a);  // the store's own copy
  auto certs = store->Certificates();
  // Certificates() lists the store's entries in the order they were added.
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0], a);
  EXPECT_EQ(certs[1], b);
  // kAlways adds even an identical certificate, so the count rises from 2 to 3.
  ASSERT_TRUE(store->AddCertificate(CertDer("sign"), AddDisposition::kAlways));
  EXPECT_EQ(store->Certificates().size(), 3u);

  EXPECT_EQ(store->FindIdentical(*b), b);
  ASSERT_TRUE(store->DeleteCertificate(*b));
  SetLastError(0);
  // Once b is deleted, FindIdentical returns null and reports CRYPT_E_NOT_FOUND.
  EXPECT_FALSE(store->FindIdentical(*b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  // Adding certificates leaves the CRL list untouched.
  EXPECT_TRUE(store->Crls().empty());
}

TEST(MemoryStoreTest, FindsByIssuerNameCanonicallyAndSerialByValue) {
  CertStoreRef store = CertStore::OpenMemory();
  ASSERT_TRUE(store->AddCertificate(CertDer("sign"), AddDisposition::kAlways));
  ASSERT_TRUE(store->AddCertificate(CertDer("encrypt"), AddDisposition::kAlways));
  // The issuer as text, typed in another case and with other spacing; the serial 3002.
  const struct {
    const char* what;
    std::u16string issuer;
    // The serial as little-endian bytes: {0x02, 0x30} is 0x3002. Zero bytes at the end are
    // high-order bytes, so {0x02, 0x30, 0x00, 0x00} is the same value, while {0x30} is 0x30, a
    // different serial.
    std::vector<BYTE> serial_le;
    // Only the issuer order differs in the last case, and it must not match, so the name
    // comparison ignores case and spacing but keeps RDN order.
    bool found;
  } kCases[] = {
      {"exact", u"C=CZ, O=Zkušební s.r.o., CN=Zkušební vydávající CA", {0x02, 0x30}, true},
      {"case and blanks differ",
       u"c=cz,o=zKUšEBNí  S.R.O.,cn=zkušební vydávající ca",
       {0x02, 0x30},
       true},
      {"leading zero bytes of the serial do not count",
       u"C=CZ, O=Zkušební s.r.o., CN=Zkušební vydávající CA",
       {0x02, 0x30, 0x00, 0x00},
       true},
      {"another serial", u"C=CZ, O=Zkušební s.r.o., CN=Zkušební vydávající CA", {0x30}, false},
      {"another issuer", u"C=CZ, O=Zkušební s.r.o., CN=Zkušební kořenová CA", {0x02, 0x30}, false},
      {"RDNs in the other order",
       u"CN=Zkušební vydávající CA, O=Zkušební s.r.o., C=CZ",
       {0x02, 0x30},
       false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    // StringToName turns the text into a DER name, which d2i_X509_NAME parses. It advances p past
    // the bytes it consumed.
    auto der = StringToName(row.issuer);
    ASSERT_TRUE(der);
    const unsigned char* p = der->data();
    X509NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(der->size())));
    ASSERT_TRUE(name);
    CertContextRef found = store->FindByIssuerAndSerial(name.get(), row.serial_le);
    EXPECT_EQ(static_cast<bool>(found), row.found);
    // The same serial as an INTEGER.
    const BignumPtr bn(
        BN_lebin2bn(row.serial_le.data(), static_cast<int>(row.serial_le.size()), nullptr));
    Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    EXPECT_EQ(static_cast<bool>(store->FindByIssuerAndSerial(name.get(), serial.get())), row.found);
    if (found) {
      // In the matching cases, the certificate found is "encrypt".
      EXPECT_EQ(found->der(), CertDer("encrypt"));
    }
  }
}

TEST(MemoryStoreTest, CrlsAreKeptApartAndANewerOneReplacesTheOlder) {
  // Each test runs under a ScopedUserState and a scratch folder of its own.
  testing_support::ScopedUserState state;
  const testing_support::ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  // Two CRLs of one issuer, the second issued later, made by the openssl tool.
  const std::string pki = TestPki().string();
  const std::string conf = (folder / "ca.cnf").string();
  ASSERT_TRUE(testing_support::WriteFileBytes(
      conf, "[ca]\ndefault_ca=x\n[x]\ndatabase=" + (folder / "index").string() + "\ncrlnumber=" +
                (folder / "num").string() + "\ndefault_md=sha256\ndefault_crl_days=30\n"));
  // The ca command reads these files. The index is empty, so neither CRL lists a revoked serial.
  ASSERT_TRUE(testing_support::WriteFileBytes(folder / "index", ""));
  ASSERT_TRUE(testing_support::WriteFileBytes(folder / "num", "01\n"));
  // Both CRLs are signed by the root CA key and differ only in the lastUpdate time passed in.
  auto make_crl = [&](const char* out, const char* last_update) {
    const testing_support::ProcessResult issued =
        RunProcess({"openssl", "ca", "-config", conf, "-gencrl", "-keyfile",
                    pki + "/root-ca.key.pem", "-cert", pki + "/root-ca.cert.pem", "-crl_lastupdate",
                    last_update, "-out", (folder / "crl.pem").string()});
    EXPECT_TRUE(issued.ok()) << issued.err;
    const testing_support::ProcessResult converted =
        RunProcess({"openssl", "crl", "-in", (folder / "crl.pem").string(), "-outform", "DER",
                    "-out", (folder / out).string()});
    EXPECT_TRUE(converted.ok()) << converted.err;
  };
  make_crl("old.crl", "20240101000000Z");
  make_crl("new.crl", "20250101000000Z");

  CertStoreRef store = CertStore::OpenMemory();
  ASSERT_TRUE(store->AddCertificate(CertDer("sign"), AddDisposition::kNewer));
  ASSERT_TRUE(store->AddCrl(ReadFileBytes(folder / "new.crl"), AddDisposition::kNewer));
  SetLastError(0);
  // With kNewer, a CRL older than the stored one from the same issuer is refused with
  // CRYPT_E_EXISTS.
  EXPECT_FALSE(store->AddCrl(ReadFileBytes(folder / "old.crl"), AddDisposition::kNewer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
  // The same CRL again is not newer either, so it is refused too.
  EXPECT_FALSE(store->AddCrl(ReadFileBytes(folder / "new.crl"), AddDisposition::kNewer));

  CertStoreRef other = CertStore::OpenMemory();
  ASSERT_TRUE(other->AddCrl(ReadFileBytes(folder / "old.crl"), AddDisposition::kNewer));
  // In the opposite order, the newer CRL replaces the older one, leaving a single CRL whose bytes
  // are the new file's.
  ASSERT_TRUE(other->AddCrl(ReadFileBytes(folder / "new.crl"), AddDisposition::kNewer));
  ASSERT_EQ(other->Crls().size(), 1u);
  EXPECT_EQ(other->Crls()[0]->der(), ReadFileBytes(folder / "new.crl"));

  EXPECT_EQ(store->Certificates().size(), 1u);
  ASSERT_EQ(store->Crls().size(), 1u);
  // A CRL is no certificate and a certificate no CRL.
  EXPECT_FALSE(store->AddCertificate(ReadFileBytes(folder / "new.crl"), AddDisposition::kAlways));
  EXPECT_FALSE(store->AddCrl(CertDer("sign"), AddDisposition::kAlways));
}

TEST(SystemStoreTest, FilesAreSharedAndPrivate) {
  testing_support::ScopedUserState state;
  SetLastError(0);
  // "Trust" is not a system store name that OpenSystem accepts; it reports E_INVALIDARG.
  EXPECT_FALSE(CertStore::OpenSystem("Trust"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));

  CertStoreRef first = CertStore::OpenSystem("my");  // names are compared without case
  ASSERT_TRUE(first);
  // The store keeps its name in upper case however it was opened.
  EXPECT_EQ(first->name(), "MY");
  CertContextRef added;
  ASSERT_TRUE(first->AddCertificate(CertDer("sign"), AddDisposition::kNewer, &added));
  KeyLink link{"provider", "key-1", 0, AT_SIGNATURE, KeyKind::kSoftware};
  ASSERT_TRUE(first->SetKeyLink(*added, link));

  // A second opening (as another process would) sees the certificate and its link.
  CertStoreRef second = CertStore::OpenSystem("MY");
  auto certs = second->Certificates();
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0]->der(), CertDer("sign"));
  ASSERT_TRUE(certs[0]->key_link());
  EXPECT_EQ(*certs[0]->key_link(), link);

  struct stat st {};
  ASSERT_EQ(stat(first->folder().c_str(), &st), 0);
  // Only the permission bits are compared: the store folder is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Each certificate is kept as a file named by its SHA-1 in hex with ".cer", with mode 0600.
  ASSERT_EQ(stat((first->folder() / (Sha1Hex(added->sha1()) + ".cer")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Other stores are other folders.
  EXPECT_TRUE(CertStore::OpenSystem("AddressBook")->Certificates().empty());

  ASSERT_TRUE(second->DeleteCertificate(*certs[0]));
  // A delete through one opening is seen by the other.
  EXPECT_TRUE(first->Certificates().empty());
}

// A store whose folder was read when it had settled (so the next reading may be skipped) still
// sees every change another opening makes: each kind of writer changes the folder's stamp.
TEST(SystemStoreTest, AReadingKeptUnderTheFolderStampSeesEveryChange) {
  testing_support::ScopedUserState state;
  CertStoreRef reader = CertStore::OpenSystem("CA");
  CertStoreRef writer = CertStore::OpenSystem("CA");
  ASSERT_TRUE(reader && writer);
  CertContextRef sign;
  ASSERT_TRUE(writer->AddCertificate(CertDer("sign"), AddDisposition::kAlways, &sign));
  const KeyLink link{"provider", "key-1", 0, AT_SIGNATURE, KeyKind::kSoftware};
  // The rows run in order on one store, so each row's expected counts include the changes of every
  // earlier row; after "a CRL added" there are 2 certificates and 1 CRL.
  struct Row {
    const char* change;
    std::function<void()> make;
    std::size_t certs;
    std::size_t crls;
    bool linked;  // whether "sign" has the key link afterwards
  } rows[] = {
      {"nothing", [] {}, 1, 0, false},
      {"a certificate added",
       [&] { ASSERT_TRUE(writer->AddCertificate(CertDer("tls"), AddDisposition::kAlways)); }, 2, 0,
       false},
      {"a key link set", [&] { ASSERT_TRUE(writer->SetKeyLink(*sign, link)); }, 2, 0, true},
      {"a key link removed", [&] { ASSERT_TRUE(writer->SetKeyLink(*sign, std::nullopt)); }, 2, 0,
       false},
      {"a CRL added",
       [&] {
         ASSERT_TRUE(
             writer->AddCrl(ReadFileBytes(TestPki() / "root-ca.crl.der"), AddDisposition::kAlways));
       },
       2, 1, false},
      {"a certificate deleted", [&] { ASSERT_TRUE(writer->DeleteCertificate(*sign)); }, 1, 1,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    // Past the file system's clock tick, so that the reading below is kept under its stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    reader->Certificates();
    row.make();
    const std::vector<CertContextRef> certs = reader->Certificates();
    EXPECT_EQ(certs.size(), row.certs);
    EXPECT_EQ(reader->Crls().size(), row.crls);
    for (const CertContextRef& cert : certs) {
      // The reader's contexts are separate objects from the writer's, so "sign" is found by
      // IsIdentical rather than by pointer.
      if (cert->IsIdentical(*sign)) {
        EXPECT_EQ(cert->key_link().has_value(), row.linked);
      }
    }
  }
}

TEST(SystemStoreTest, ProcessesAddingAtOnceLoseNothing) {
  testing_support::ScopedUserState state;
  // Six names, so six children each add a different certificate to the same "CA" store.
  const char* kNames[] = {"sign", "encrypt", "tls", "tsa", "revoked", "expired"};
  std::vector<testing_support::ForkedChild> children;
  for (const char* name : kNames) {
    const std::vector<BYTE> der = CertDer(name);
    children.emplace_back([&der] {
      CertStoreRef store = CertStore::OpenSystem("CA");
      bool ok = store != nullptr;
      // Each child adds its certificate 20 times with kUseExisting and reads the store after each
      // add. Any failed add, or an empty reading while the others write, makes it exit with 1.
      for (int i = 0; ok && i < 20; ++i) {
        ok = store->AddCertificate(der, AddDisposition::kUseExisting) &&
             !store->Certificates().empty();
      }
      return ok ? 0 : 1;
    });
    ASSERT_TRUE(children.back().started());
  }
  for (testing_support::ForkedChild& child : children) {
    // Every child must exit with 0.
    EXPECT_TRUE(testing_support::ExitedWith(child.Wait(), 0));
  }
  // Exactly six certificates are left: the repeated kUseExisting adds made no duplicates, and no
  // concurrent add was lost.
  EXPECT_EQ(CertStore::OpenSystem("CA")->Certificates().size(), std::size(kNames));
}

}  // namespace
}  // namespace platform::crypt
