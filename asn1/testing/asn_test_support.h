// Helpers of the ASN.1 tests: hex text, DER made and listed by the openssl command line as an
// oracle, a throwaway certificate, and a test hash service on OpenSSL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "asn1/asn_hash.h"
#include "tests/support/scratch_folder.h"

namespace asn_testing {

using Bytes = std::vector<uint8_t>;

// FromHex: bytes of hex text; blanks are ignored.
Bytes FromHex(const std::string& hex);
// Tlv: one DER element of `identifier`, the DER length and `contents`.
Bytes Tlv(uint8_t identifier, const Bytes& contents);
// Concat: the parts one after another.
Bytes Concat(std::initializer_list<Bytes> parts);
// ToHex: upper-case hex with a blank between octets.
std::string ToHex(const uint8_t* p, size_t n);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
// Words: the blank-separated words of a test's fixed option text, as arguments of a tool.
std::vector<std::string> Words(const std::string& text);

// GenStr: the DER that `openssl asn1parse -genstr` makes of a generator string.
Bytes GenStr(const std::string& generator);

// One line of `openssl asn1parse -i`.
struct ParsedNode {
  size_t offset;
  int depth;
  size_t header_length;
  long long length;  // -1 for the indefinite form
  bool constructed;
  std::string tag;    // "SEQUENCE", "cont [ 0 ]", "OCTET STRING" ...
  std::string value;  // text after the tag's colon, if any
  size_t total() const { return header_length + static_cast<size_t>(length); }
};
std::vector<ParsedNode> Asn1Parse(const std::string& der_path);

// MakeCertificate: a throwaway RSA key and self-signed certificate in `dir` (key.pem, cert.pem,
// cert.der).
void MakeCertificate(const testing_support::ScratchFolder& dir);

// InstallTestHash: installs a hash service on OpenSSL for SHA-1 and SHA-2 OIDs (test only).
void InstallTestHash();

}  // namespace asn_testing
