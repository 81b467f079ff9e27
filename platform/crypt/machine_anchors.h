// The machine's trust anchors that "ROOT" shows beside the user's own: the system bundle of
// certificate authorities, read-only. The machine hive says whether they are used and where the
// bundle is:
//
//   [SOFTWARE\Nodrim\SystemCertificates\ROOT]
//   "MachineAnchors"=dword:00000000     ; 0: the machine's anchors are not trusted
//   "AnchorFile"="/etc/ssl/certs/ca-certificates.crt"
#pragma once

#include <filesystem>
#include <vector>

#include "platform/crypt/cert_context.h"

namespace platform::crypt {

inline constexpr const char* kMachineRootKey = "SOFTWARE\\Nodrim\\SystemCertificates\\ROOT";
inline constexpr const char* kMachineAnchorsValue = "MachineAnchors";
inline constexpr const char* kAnchorFileValue = "AnchorFile";
// The bundle the distribution's certificate authority package keeps up to date.
inline constexpr const char* kDefaultAnchorFile = "/etc/ssl/certs/ca-certificates.crt";

// MachineAnchorFile: the bundle the machine hive names, the default without a value; empty when
// the hive switches the machine's anchors off.
std::filesystem::path MachineAnchorFile();

// MachineAnchors: the certificates of MachineAnchorFile() in file order (PEM blocks that are not
// certificates, or do not parse, are skipped); none when switched off or when the file cannot be
// read. Parsed once per version of the file (path, size, modification time). Never fails.
std::vector<CertContextRef> MachineAnchors();

// ForgetParsedMachineAnchors: drops the parsed bundle, so the next MachineAnchors() parses it
// again; for a library context about to be freed, which the certificates may have been parsed in
// (StopUsingLibraryContext calls it).
void ForgetParsedMachineAnchors();

}  // namespace platform::crypt
