// The module's diagnostic log as an outside host program meets it: texts the host and its
// certificates bring (a command-line argument, a certificate's subject) holding a line end stay
// inside their own line, so no one can write a line of their choosing into the log.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProcess;

// SetLogging: the log switched on into `path`, as the registry says.
void SetLogging(const fs::path& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Trelvik\\Nodrim\\Logging", 0, nullptr,
                            0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD on = 1;
  RegSetValueExW(key, u"Log", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
  const std::u16string file = platform::text::Utf8ToUtf16(path.string());
  RegSetValueExW(key, u"LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                 static_cast<DWORD>((file.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

// IssueSigner: a signing certificate named `subject` (any bytes, line ends included) issued by
// the test PKI's CA with openssl, put with its key into "MY"; its PEM file in `folder`.
fs::path IssueSigner(const fs::path& folder, const std::string& subject) {
  const fs::path pki = crypt_testing::TestPki();
  const fs::path key = folder / "evil.key.pem", csr = folder / "evil.csr", cert = folder / "evil.pem",
                 ext = folder / "evil.ext";
  EXPECT_TRUE(testing_support::WriteFileBytes(
      ext, "keyUsage=critical,digitalSignature,nonRepudiation\nbasicConstraints=CA:FALSE\n"));
  const testing_support::ProcessResult request =
      RunProcess({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  key.string(), "-subj", subject, "-out", csr.string()});
  EXPECT_TRUE(request.ok()) << request.err;
  const testing_support::ProcessResult issued = RunProcess(
      {"openssl", "x509", "-req", "-in", csr.string(), "-CA",
       (pki / "intermediate-ca.cert.pem").string(), "-CAkey",
       (pki / "intermediate-ca.key.pem").string(), "-set_serial", "0x7E57", "-days", "3650",
       "-extfile", ext.string(), "-out", cert.string()});
  EXPECT_TRUE(issued.ok()) << issued.err;
  const platform::crypt::BioPtr cert_bio(BIO_new_file(cert.c_str(), "r"));
  const platform::crypt::X509Ptr x509(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(x509);
  unsigned char* der = nullptr;
  const int size = x509 ? i2d_X509(x509.get(), &der) : 0;
  auto context = platform::crypt::CertContext::FromDer(
      std::vector<BYTE>(der, der + (size > 0 ? size : 0)));
  OPENSSL_free(der);
  EXPECT_TRUE(context);
  const platform::crypt::BioPtr key_bio(BIO_new_file(key.c_str(), "r"));
  const platform::crypt::EvpPkeyPtr pkey(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(pkey);
  platform::crypt::KeyLink link;
  platform::crypt::CertContextRef stored;
  if (context && pkey && platform::crypt::StoreSoftwareKey(pkey.get(), std::nullopt, &link)) {
    EXPECT_TRUE(platform::crypt::CertStore::OpenSystem("MY")->AddCertificateContext(
        context->WithKeyLink(link), platform::crypt::AddDisposition::kAlways, &stored));
  }
  return cert;
}

TEST(DiagLogLines, LineEndsInTheHostsTextsStayInsideTheirLine) {
  testing_support::ScopedUserState state;
  const fs::path work = state.root() / "work";
  fs::create_directories(work);
  const fs::path log = state.root() / "vardec.log";
  ASSERT_NO_FATAL_FAILURE(SetLogging(log));
  const fs::path cert =
      IssueSigner(work, "/CN=Evil\r\nFORGED by the certificate: Vardec error: 0\r\n");
  // The host's message file, named in its command line, has a line end in its name.
  const fs::path message = work / "m\r\nFORGED by the command line\r\n.txt";
  ASSERT_TRUE(testing_support::WriteFileBytes(message, "abc"));
  const testing_support::ProcessResult client = RunProcess(
      {NODRIM_PALVEX_CLIENT, NODRIM_VARDEC_MODULE, message.string(), cert.string(),
       work.string()});
  SCOPED_TRACE(client.out + client.err);
  ASSERT_NE(client.out.find("export_sign=0"), std::string::npos);

  const std::string text = testing_support::ReadFileText(log);
  SCOPED_TRACE(text);
  // Every line ends in CR LF, and no line break is left inside one.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  const struct Row {
    const char* why;
    const char* visible;  // how the text stands in its own line
  } rows[] = {
      // The command line line holds the name with its line ends made visible.
      {"the host's command line", "m\\x0D\\x0AFORGED by the command line\\x0D\\x0A.txt"},
      // The signer's identification holds its name likewise.
      {"the certificate's name", "\\x0D\\x0AFORGED by the certificate: Vardec error: 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    int holding = 0;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      EXPECT_NE(line.rfind("FORGED", 0), 0u) << line;  // no line of the caller's choosing
      if (line.find(row.visible) != std::string::npos) ++holding;
    }
    EXPECT_GE(holding, 1);
  }
}

}  // namespace
