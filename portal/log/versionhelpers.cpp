// The Linux system's version checks and name: uname(2) for the kernel, os-release for the
// distribution.
#include "portal/log/versionhelpers.h"

#include <sys/utsname.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>

#include "platform/text/code_page.h"

namespace tarvelo {
namespace {

// The leading numeric fields of the kernel release; a field the release does not give stays 0.
struct KernelVersion {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long patch = 0;
};

// An empty release and a failed uname both yield nullopt, which every caller treats as an
// unreadable kernel.
std::optional<std::string> KernelRelease() {
  struct utsname name {};
  if (::uname(&name) != 0 || name.release[0] == '\0') return std::nullopt;
  return std::string(name.release);
}

// "6.1.0-18-amd64" -> 6, 1, 0: leading decimal fields separated by ".", missing ones 0.
std::optional<KernelVersion> ParseKernelRelease(std::string_view release) {
  unsigned long fields[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int f = 0; f < 3; ++f) {
    std::size_t start = pos;
    unsigned long value = 0;
    while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
      value = value * 10 + static_cast<unsigned long>(release[pos] - '0');
      // A digit run past 0xFFFFFFFF fails the whole parse instead of wrapping, so no truncated
      // field reaches the comparison.
      if (value > 0xFFFFFFFFul) return std::nullopt;
      ++pos;
    }
    // No digits where a field should start: for the first field the parse fails ("abc"), and for
    // later ones it stops with the rest at 0 ("6." gives 6.0.0).
    if (pos == start) {
      if (f == 0) return std::nullopt;
      break;
    }
    fields[f] = value;
    // Any character but a dot ends the parse: "6.1.0-18-amd64" stops at the hyphen, and "5.15rc2"
    // gives 5.15.0.
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  return KernelVersion{fields[0], fields[1], fields[2]};
}

// The os-release text: /etc/os-release, else /usr/lib/os-release; empty when neither is there.
std::string ReadOsRelease() {
  // The first file that opens is used whole, even when it lacks the wanted key.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return {};
}

std::string UnquoteOsReleaseValue(std::string_view raw) {
  // Inside single quotes a backslash is kept literally.
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
    return std::string(raw.substr(1, raw.size() - 2));
  }
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    std::string_view inner = raw.substr(1, raw.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      char c = inner[i];
      // Only these four escapes are undone; any other backslash, and one at the very end, stays in
      // the value.
      if (c == '\\' && i + 1 < inner.size()) {
        char next = inner[i + 1];
        if (next == '\\' || next == '"' || next == '$' || next == '`') {
          out.push_back(next);
          ++i;
          continue;
        }
      }
      out.push_back(c);
    }
    return out;
  }
  // An unquoted or mismatched value, and a lone quote character, come back unchanged.
  return std::string(raw);
}

}  // namespace

std::string OsReleaseValue(std::string_view text, std::string_view key) {
  std::string value;
  // Every line is read, so a later assignment of the key overwrites an earlier one, and a last
  // line without LF still counts.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t eq = line.find('=');
    // The key must equal the whole text before the first '=', so PRETTY_NAME_EXTRA matches
    // nothing, nor does a blank before the '='.
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    value = UnquoteOsReleaseValue(line.substr(eq + 1));
  }
  return value;
}

bool IsWindowsVersionOrGreater(WORD wMajorVersion, WORD wMinorVersion, WORD wServicePackMajor) {
  std::optional<std::string> release = KernelRelease();
  if (!release) return false;
  std::optional<KernelVersion> v = ParseKernelRelease(*release);
  if (!v) return false;
  using Version = std::tuple<unsigned long, unsigned long, unsigned long>;
  // The WORD arguments widen to unsigned long and the tuples compare from the left: kernel 6.1.0
  // against 5.65535.65535 passes because 6 > 5.
  return Version(v->major, v->minor, v->patch) >=
         Version(wMajorVersion, wMinorVersion, wServicePackMajor);
}

// An exact, case-sensitive match; without os-release the value is empty and the answer false.
bool IsWindowsServer() { return OsReleaseValue(ReadOsRelease(), "VARIANT_ID") == "server"; }

std::string GetWindowsVersionName() {
  std::optional<std::string> release = KernelRelease();
  if (!release) return "UNKNOWN";
  std::string name = "Linux " + *release;
  std::string pretty = OsReleaseValue(ReadOsRelease(), "PRETTY_NAME");
  if (!pretty.empty()) name += ", " + pretty;
  // os-release is UTF-8; the log header is ANSI text.
  return platform::text::Utf8ToAnsi(name);
}

}  // namespace tarvelo
