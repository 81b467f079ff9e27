// Test certificates issued at test time by the test PKI with the openssl tool.
#include "crypto/certs/testing/cert_test_support.h"

#include <gtest/gtest.h>

#include "platform/crypt/testing/test_pki.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace certs_testing {

// The tool name is put first in argv, and the arguments are passed without a shell.
std::string Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing_support::ProcessResult result = testing_support::RunProcess(argv);
  // A non-zero exit fails the test without stopping it. The output is still returned, and the
  // message names only the first argument.
  EXPECT_EQ(result.exit_code, 0) << "openssl " << (args.empty() ? "" : args[0]) << ": "
                                 << result.err;
  return result.out;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

CertContextRef MadeCert(const std::filesystem::path& folder, const std::string& name,
                        const std::string& subject, const std::string& serial_hex, int days,
                        const std::string& extensions, const std::string& end_date) {
  const std::string pki = crypt_testing::TestPki().string();
  const std::string base = (folder / name).string();
  // Makes a new unencrypted 2048-bit RSA key and a CSR for `subject`.
  Openssl({"req", "-new", "-utf8", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key.pem",
           "-subj", subject, "-out", base + ".csr"});
  // The extension section "e" always marks the certificate as not a CA, followed by the caller's
  // lines.
  EXPECT_TRUE(testing_support::WriteFileBytes(
      base + ".ext", "[e]\nbasicConstraints=CA:FALSE\n" + extensions + "\n"));
  // The CA signs with `days` clamped to at least 1. When `days` is 0 or less, this certificate is
  // replaced below.
  Openssl({"x509", "-req", "-in", base + ".csr", "-CA", pki + "/intermediate-ca.cert.pem",
           "-CAkey", pki + "/intermediate-ca.key.pem", "-set_serial", "0x" + serial_hex,
           "-extfile", base + ".ext", "-extensions", "e", "-out", base + ".cert.pem", "-days",
           std::to_string(days > 0 ? days : 1)});
  if (days <= 0) {
    // Fixed dates (x509 -days takes no negative count): issued again by the ca command.
    const std::string conf = base + ".ca.cnf";
    // The ca command needs an index database, starting empty here, and a serial file, seeded with
    // `serial_hex` so the reissued certificate keeps that serial.
    EXPECT_TRUE(testing_support::WriteFileBytes(base + ".index", ""));
    EXPECT_TRUE(testing_support::WriteFileBytes(base + ".serial", serial_hex + "\n"));
    // The policy requires the subject to have a commonName, and unique_subject=no lets one subject
    // be issued more than once.
    EXPECT_TRUE(testing_support::WriteFileBytes(
        conf, "[ca]\ndefault_ca=x\n[x]\ndatabase=" + base + ".index\nserial=" + base +
                  ".serial\nnew_certs_dir=" + folder.string() +
                  "\ndefault_md=sha256\npolicy=p\nunique_subject=no\n"
                  "[p]\ncommonName=supplied\n"));
    // Overwrites <name>.cert.pem with fixed dates, starting 2020-01-01 and ending at `end_date` or
    // 2021-01-01. -preserveDN keeps the subject as requested.
    Openssl({"ca", "-batch", "-utf8", "-config", conf, "-notext", "-cert",
             pki + "/intermediate-ca.cert.pem", "-keyfile", pki + "/intermediate-ca.key.pem", "-in",
             base + ".csr", "-out", base + ".cert.pem", "-startdate", "20200101000000Z",
             "-enddate", end_date.empty() ? "20210101000000Z" : end_date, "-extfile",
             base + ".ext", "-extensions", "e", "-preserveDN"});
  }
  // The DER copy is what gets loaded into the returned certificate context.
  Openssl({"x509", "-in", base + ".cert.pem", "-outform", "DER", "-out", base + ".cert.der"});
  return platform::crypt::CertContext::FromDer(testing_support::ReadFileBytes(base + ".cert.der"));
}

}  // namespace certs_testing
