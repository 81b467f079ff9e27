// Certificates made at test time with the openssl tool for the certificate side's tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/engine/engine_handles.h"

namespace certs_testing {

// MadeCert: a certificate issued by the test PKI's intermediate CA with `subject` (openssl -subj
// form, UTF-8), serial `serial_hex`, `days` of validity from now (0 or less: from 2020-01-01 to
// `end_date`, "YYYYMMDDHHMMSSZ", by default 2021-01-01), and `extensions` (openssl extension
// lines, may be empty). Files in `folder`: <name>.cert.pem, <name>.cert.der, <name>.key.pem.
CertContextRef MadeCert(const std::filesystem::path& folder, const std::string& name,
                        const std::string& subject, const std::string& serial_hex, int days,
                        const std::string& extensions = "", const std::string& end_date = "");

// Openssl: the standard output of the openssl tool with `args` (no shell); fails the current
// test when the tool exits non-zero.
std::string Openssl(const std::vector<std::string>& args);

// Trim: `s` without trailing line ends and blanks.
std::string Trim(std::string s);

}  // namespace certs_testing
