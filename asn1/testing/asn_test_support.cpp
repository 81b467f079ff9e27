// Helpers of the ASN.1 tests.
#include "asn1/testing/asn_test_support.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace asn_testing {

// Below 0x80 the length is one octet. Above that, it is 80 plus the count of big-endian octets,
// then those octets: 300 = 0x12C gives 82 01 2C, and 0x80 gives 81 80.
Bytes Tlv(uint8_t identifier, const Bytes& contents) {
  Bytes out{identifier};
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    Bytes length;
    // Each octet is inserted at the front, so the most significant octet ends up first and no
    // leading zero octet is written.
    for (size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every character that is not a hex digit is skipped, not just blanks. A final odd nibble is
// dropped, so "0a 1" gives the single octet 0A.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Each octet becomes two upper-case digits, with a blank between octets; n = 0 gives an empty
// string.
std::string ToHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Words are split on whitespace only; there is no quoting, so a word cannot contain a blank.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A failed openssl run throws, so no test goes on with empty DER.
Bytes GenStr(const std::string& generator) {
  testing_support::ScratchFolder dir;
  const std::string file = dir / "gen.der";
  if (!testing_support::RunProcess(
           {"openssl", "asn1parse", "-genstr", generator, "-noout", "-out", file})
           .ok())
    throw std::runtime_error("openssl asn1parse -genstr " + generator);
  return testing_support::ReadFileBytes(file);
}

std::vector<ParsedNode> Asn1Parse(const std::string& der_path) {
  const testing_support::ProcessResult listing = testing_support::RunProcess(
      {"openssl", "asn1parse", "-inform", "DER", "-i", "-in", der_path});
  if (!listing.ok()) throw std::runtime_error("openssl asn1parse " + der_path);
  const std::string& text = listing.out;
  // "   12:d=2  hl=2 l=   9 prim:   OBJECT            :pkcs7-signedData"
  static const std::regex line(
      R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+(prim|cons):\s*(.*)$)");
  std::vector<ParsedNode> nodes;
  std::istringstream lines(text);
  std::string l;
  while (std::getline(lines, l)) {
    std::smatch m;
    // Lines that do not match the pattern, such as error text, are skipped.
    if (!std::regex_match(l, m, line)) continue;
    ParsedNode node;
    node.offset = std::stoul(m[1]);
    node.depth = std::stoi(m[2]);
    node.header_length = std::stoul(m[3]);
    // A length of "inf" stands for the indefinite form and is kept as -1.
    node.length = m[4] == "inf" ? -1 : std::stoll(m[4]);
    node.constructed = m[5] == "cons";
    std::string rest = m[6];
    size_t colon = rest.find(':');
    std::string tag = rest.substr(0, colon);
    // "OCTET STRING      [HEX DUMP]:0102" gives the tag "OCTET STRING" and the value "0102".
    if (size_t dump = tag.find("[HEX DUMP]"); dump != std::string::npos) tag.erase(dump);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    // "cont [ 0 ]" keeps its inner blanks; the indent of -i is stripped.
    size_t start = tag.find_first_not_of(" ");
    node.tag = start == std::string::npos ? "" : tag.substr(start);
    // The value is everything after the first colon, without its leading blanks trimmed.
    node.value = colon == std::string::npos ? "" : rest.substr(colon + 1);
    nodes.push_back(node);
  }
  return nodes;
}

// The PEM certificate is made first and then converted to DER; if either run fails, the function
// throws.
void MakeCertificate(const testing_support::ScratchFolder& dir) {
  if (!testing_support::RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                    "-days", "30", "-subj", "/CN=Test Signer", "-keyout",
                                    dir / "key.pem", "-out", dir / "cert.pem"})
           .ok() ||
      !testing_support::RunProcess({"openssl", "x509", "-in", dir / "cert.pem", "-outform", "DER",
                                    "-out", dir / "cert.der"})
           .ok())
    throw std::runtime_error("openssl req");
}

namespace {

struct TestHash : IAsnHash {
  Bytes value;
  const char* oid = nullptr;

  // The OID is mapped to an OpenSSL digest name. value is cleared first, so a failed call leaves
  // no stale hash. The call returns 8 when EVP_Digest fails and 42 for a null or unknown OID.
  DWORD ComputeByOid(const char* o, const BYTE* bytes, DWORD count) override {
    static const struct {
      const char* oid;
      const char* name;
    } kTable[] = {{"1.3.14.3.2.26", "SHA1"},
                  {"2.16.840.1.101.3.4.2.1", "SHA256"},
                  {"2.16.840.1.101.3.4.2.2", "SHA384"},
                  {"2.16.840.1.101.3.4.2.3", "SHA512"}};
    value.clear();
    for (const auto& row : kTable) {
      if (o && std::strcmp(o, row.oid) == 0) {
        // The buffer is grown to the largest digest size, then shrunk to the size written: 32 for
        // SHA-256.
        unsigned int n = EVP_MAX_MD_SIZE;
        value.resize(n);
        if (EVP_Digest(bytes, count, value.data(), &n, EVP_get_digestbyname(row.name), nullptr) !=
            1)
          return 8;
        value.resize(n);
        oid = row.oid;
        return 0;
      }
    }
    return 42;
  }
  DWORD GetAlgorithmOid(const char** out) override {
    // This returns 42 until a ComputeByOid call has succeeded.
    if (!oid) return 42;
    *out = oid;
    return 0;
  }
  const BYTE* HashValue() const override { return value.data(); }
  DWORD HashValueLength() const override { return static_cast<DWORD>(value.size()); }
};

}  // namespace

void InstallTestHash() {
  // Each call of the factory hands out a new TestHash, so hash states are not shared.
  SetAsnHashFactory([]() -> std::unique_ptr<IAsnHash> { return std::make_unique<TestHash>(); });
}

}  // namespace asn_testing
