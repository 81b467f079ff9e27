// The iconv and python3 oracles of the code-page tests.
#include "platform/text/testing/text_oracle.h"

#include <iconv.h>

#include <cstdio>
#include <vector>

#include "tests/support/child_process.h"

namespace text_oracle {
namespace {

// A fresh converter per call, so no shift state carries over from one call to the next; it is
// closed on every path after a successful open.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // The output gets four bytes per input byte plus 16; if that runs out, iconv returns -1 and the
  // result is nullopt rather than a truncated text.
  std::string out(in.size() * 4 + 16, '\0');
  // iconv's interface takes char** for its input; the cast does not make the input writable to
  // this code, and iconv only advances the pointer.
  char* in_ptr = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  // The whole input is converted in one call, so an invalid, incomplete or unmappable sequence
  // anywhere gives -1.
  size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  if (rc != static_cast<size_t>(-1)) {
    // Runs only after a successful first call, and its result replaces rc, so a failed flush is
    // refused as well.
    rc = iconv(cd, nullptr, nullptr, &out_ptr, &out_left);  // flush a shift state (UTF-7)
  }
  iconv_close(cd);
  // glibc counts irreversible conversions in rc; an exact oracle must refuse those too.
  if (rc != 0) return std::nullopt;
  // out_left is the unused room, so the output shrinks to exactly the bytes written.
  out.resize(out.size() - out_left);
  return out;
}

// Joins byte pairs low byte first, so "\x0d\x01" gives U+010D; an odd byte left at the end is
// dropped.
std::u16string FromUtf16Le(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

// The inverse: each unit becomes its low byte and then its high byte, so U+010D gives 0D 01.
std::string ToUtf16Le(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// Each pair of digits is read in base 16, so "0d01" gives the bytes 0D 01; an odd-length text is
// refused.
std::optional<std::string> Unhex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Runs python3 with `script` and `args` (no shell) and returns its standard output, or nullopt
// when it cannot be started or exits with a failure.
std::optional<std::string> RunPython(const char* script, const std::vector<std::string>& args) {
  // The arguments are passed as a vector with no shell, and all data travels as hex, so no byte of
  // a test case can be read as a shell or Python token.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  // Debian's interpreter when it is there (version managers' shims start slowly), else PATH's.
  testing_support::ProcessResult python = testing_support::RunProcess(argv);
  // Exit code 127 with no output is taken as the interpreter missing at that path, and only then
  // is python3 looked up by name.
  if (python.exit_code == 127 && python.out.empty()) {
    argv[0] = "python3";
    python = testing_support::RunProcess(argv);
  }
  if (!python.ok()) return std::nullopt;
  return testing_support::TrimmedNewlines(python.out);
}

// Prints "ERROR" when decoding raises, otherwise "OK" and the text's UTF-16LE bytes in hex;
// "surrogatepass" lets any lone surrogates in the decoded text be written out.
constexpr char kDecodeScript[] = R"(
import sys
codec, errors, data = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
try:
    text = data.decode(codec, errors)
except UnicodeError:
    print("ERROR")
else:
    print("OK" + text.encode("utf-16-le", "surrogatepass").hex())
)";

// The text arrives as UTF-16LE hex; "surrogatepass" keeps lone surrogates so that the target codec
// raises on them, while fix "1" decodes with "replace" so that each becomes U+FFFD first.
constexpr char kEncodeScript[] = R"(
import sys
codec, fix, data = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
text = data.decode("utf-16-le", "replace" if fix == "1" else "surrogatepass")
try:
    encoded = text.encode(codec)
except UnicodeError:
    print("ERROR")
else:
    print("OK" + encoded.hex())
)";

}  // namespace

std::optional<std::u16string> IconvToUtf16(const char* charset, std::string_view bytes) {
  auto out = Iconv("UTF-16LE", charset, bytes);
  if (!out) return std::nullopt;
  return FromUtf16Le(*out);
}

std::optional<std::string> IconvFromUtf16(const char* charset, std::u16string_view text) {
  return Iconv(charset, "UTF-16LE", ToUtf16Le(text));
}

std::optional<std::u16string> PythonDecode(const char* codec, std::string_view bytes,
                                           const char* errors) {
  auto out = RunPython(kDecodeScript, {codec, errors, Hex(bytes)});
  // rfind at position 0 is a prefix test: "ERROR", an empty answer or a failed run all give
  // nullopt.
  if (!out || out->rfind("OK", 0) != 0) return std::nullopt;
  auto raw = Unhex(out->substr(2));
  if (!raw) return std::nullopt;
  return FromUtf16Le(*raw);
}

std::optional<std::string> PythonEncode(const char* codec, std::u16string_view text,
                                        bool lone_surrogates_to_fffd) {
  auto out = RunPython(kEncodeScript,
                       {codec, lone_surrogates_to_fffd ? "1" : "0", Hex(ToUtf16Le(text))});
  if (!out || out->rfind("OK", 0) != 0) return std::nullopt;
  return Unhex(out->substr(2));
}

// Two lower-case digits per byte, "%02x" into a 3-byte cell that holds the digits and the NUL.
std::string Hex(std::string_view bytes) {
  std::string hex;
  char cell[3];
  for (unsigned char b : bytes) {
    std::snprintf(cell, sizeof cell, "%02x", b);
    hex += cell;
  }
  return hex;
}

std::string Hex(std::u16string_view units) {
  std::string hex;
  char cell[6];
  for (char16_t u : units) {
    std::snprintf(cell, sizeof cell, "%04x ", static_cast<unsigned>(u));
    hex += cell;
  }
  return hex;
}

}  // namespace text_oracle
