// Reading and writing the text form of a hive (see hive_text.h for the format).
#include "platform/registry/hive_text.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry/names.h"
#include "platform/registry/registry.h"

namespace platform::registry {
namespace {

// Output always uses lowercase digits; HexValue reads either case.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kFileComment =
    "; Registry hive (UTF-8). Each [section] is a key, each line below it a value.\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Tab, line feed and carriage return count as control characters here too.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendHexByte(unsigned char c, std::string& out) {
  // High nibble first; 0x3A is written "3a".
  out.push_back(kHexDigits[c >> 4]);
  out.push_back(kHexDigits[c & 0xF]);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- writing ----

// AppendSectionName: one level of a section name; "\" would split the level, "%" starts an
// escape, and control characters break the line.
void AppendSectionName(std::string_view name, std::string& out) {
  // A level "a\b" is written "a%5cb"; bytes of 0x80 and above pass through unescaped, so UTF-8
  // names stay readable.
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || c == '\\' || IsControl(c)) {
      out.push_back('%');
      AppendHexByte(c, out);
    } else {
      out.push_back(ch);
    }
  }
}

void AppendQuoted(std::string_view text, std::string& out) {
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    // Plain characters are not copied one at a time; start marks the beginning of the run still to
    // be appended.
    if (ch != '\\' && ch != '"' && !IsControl(c)) continue;
    out.append(text.substr(start, i - start));  // the plain run before this character
    start = i + 1;
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Other control characters become \xHH, for example 0x01 as "\x01", which stays within the
      // 00 to 7f range the reader accepts.
      default:
        out += "\\x";
        AppendHexByte(c, out);
    }
  }
  // Appends the run after the last escape, or the whole text when nothing needed escaping.
  out.append(text.substr(start));
  out.push_back('"');
}

void AppendHexList(std::string_view bytes, std::string& out) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    AppendHexByte(static_cast<unsigned char>(bytes[i]), out);
  }
}

void AppendValue(const RegValue& v, std::string& out) {
  // The default value is written as @, because the reader refuses an empty quoted name.
  if (v.name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(v.name, out);
  }
  out.push_back('=');
  if (v.type == REG_SZ) {
    AppendQuoted(v.data, out);
  } else if (v.type == REG_EXPAND_SZ) {
    out += "expand:";
    AppendQuoted(v.data, out);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    std::uint32_t n = 0;
    // Little-endian: data 78 56 34 12 gives n = 0x12345678, written as "dword:12345678", always
    // with eight digits and leading zeros kept.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
    out += "dword:";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(n >> shift) & 0xF]);
  } else if (v.type == REG_BINARY) {
    out += "hex:";
    AppendHexList(v.data, out);
  } else {
    out += "hex(" + std::to_string(v.type) + "):";
    AppendHexList(v.data, out);
  }
  out.push_back('\n');
}

void AppendNode(const RegNode& node, std::string& path, bool is_root, std::string& out) {
  // A key with subkeys and no values is implied by its subkeys' sections.
  if (!node.values.empty() || (!is_root && node.children.empty())) {
    out += "\n[";
    out += path;
    out += "]\n";
    for (const RegValue& v : node.values) AppendValue(v, out);
  }
  // Children come in folded-name order (std::map order), not in the order they were created.
  for (const auto& [folded, child] : node.children) {
    const size_t old_size = path.size();
    // The root's children start without a backslash, so their section is "[name]" rather than
    // "[\name]".
    if (!is_root) path.push_back('\\');
    AppendSectionName(child->name, path);
    AppendNode(*child, path, false, out);
    // path is one shared buffer: each level appends to it and truncates back afterwards, so no
    // path string is copied per node.
    path.resize(old_size);
  }
}

// ---- reading ----

// A cursor over one line of the hive.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  bool AtEnd() const { return rest_.empty(); }
  void SkipBlanks() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) rest_.remove_prefix(1);
  }
  bool Consume(std::string_view prefix) {
    if (rest_.substr(0, prefix.size()) != prefix) return false;
    rest_.remove_prefix(prefix.size());
    return true;
  }

  // ReadQuoted: a quoted, escaped text; nullopt when malformed.
  std::optional<std::string> ReadQuoted() {
    if (!Consume("\"")) return std::nullopt;
    std::string out;
    while (!rest_.empty()) {
      // Runs of plain characters are taken at once.
      size_t run = 0;
      // The run stops at a quote, a backslash or any control character, each of which is handled
      // one at a time below.
      while (run < rest_.size() && rest_[run] != '"' && rest_[run] != '\\' &&
             !IsControl(static_cast<unsigned char>(rest_[run]))) {
        ++run;
      }
      out.append(rest_.substr(0, run));
      rest_.remove_prefix(run);
      if (rest_.empty()) break;
      const char ch = rest_.front();
      rest_.remove_prefix(1);
      if (ch == '"') return out;
      if (ch != '\\') {
        // A raw tab inside quotes is accepted (Trim strips blanks only at line ends); any other
        // raw control character makes the text malformed.
        if (IsControl(static_cast<unsigned char>(ch)) && ch != '\t') return std::nullopt;
        out.push_back(ch);
        continue;
      }
      // A backslash as the last character of the line is malformed.
      if (rest_.empty()) return std::nullopt;
      const char esc = rest_.front();
      rest_.remove_prefix(1);
      switch (esc) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
          // Only ASCII, so the text stays well-formed UTF-8.
          if (rest_.size() < 2) return std::nullopt;
          const int hi = HexValue(rest_[0]);
          const int lo = HexValue(rest_[1]);
          // hi > 7 keeps the byte within 0x00 to 0x7F: "\x41" gives 'A', while "\x80" is refused.
          if (hi < 0 || lo < 0 || hi > 7) return std::nullopt;
          out.push_back(static_cast<char>(hi * 16 + lo));
          rest_.remove_prefix(2);
          break;
        }
        default: return std::nullopt;
      }
    }
    // Reached when the line ends before the closing quote.
    return std::nullopt;  // no closing quote
  }

  // ReadHexList: comma-separated byte pairs up to the end of the line; nullopt when malformed.
  std::optional<std::string> ReadHexList() {
    std::string out;
    SkipBlanks();
    // "hex:" with nothing after it is an empty byte string, not an error.
    if (AtEnd()) return out;
    while (true) {
      SkipBlanks();
      // Each byte needs exactly two digits; "hex:a" fails, while "hex:0a, 1b" gives two bytes,
      // since blanks around commas are skipped.
      if (rest_.size() < 2) return std::nullopt;
      const int hi = HexValue(rest_[0]);
      const int lo = HexValue(rest_[1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      rest_.remove_prefix(2);
      SkipBlanks();
      if (AtEnd()) return out;
      // A trailing comma fails, because after it the loop demands two more digits.
      if (!Consume(",")) return std::nullopt;
      // Checked inside the loop, so an overlong line is refused early; a final byte without a
      // comma can leave one byte over the limit, which ParseValueLine's size check then refuses.
      if (out.size() > kMaxValueDataBytes) return std::nullopt;
    }
  }

  // ReadDword: 1 to 8 hex digits as the 4 little-endian bytes of a REG_DWORD.
  std::optional<std::string> ReadDword() {
    std::uint32_t n = 0;
    size_t digits = 0;
    while (!rest_.empty() && HexValue(rest_.front()) >= 0) {
      // More than 8 digits is refused, so n never exceeds 32 bits; "dword:1" gives the bytes 01 00
      // 00 00.
      if (++digits > 8) return std::nullopt;
      n = (n << 4) | static_cast<std::uint32_t>(HexValue(rest_.front()));
      rest_.remove_prefix(1);
    }
    if (digits == 0) return std::nullopt;
    std::string out(4, '\0');
    // Least significant byte first, the same order in which AppendValue reads the bytes back.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out;
  }

  // ReadTypeNumber: the decimal N of "hex(N):".
  std::optional<DWORD> ReadTypeNumber() {
    std::uint64_t n = 0;
    size_t digits = 0;
    while (!rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(rest_.front() - '0');
      // Checked after each digit: 4294967295 is the largest number accepted, and 4294967296 fails.
      if (++digits > 10 || n > 0xFFFFFFFFu) return std::nullopt;
      rest_.remove_prefix(1);
    }
    if (digits == 0) return std::nullopt;
    return static_cast<DWORD>(n);
  }

 private:
  std::string_view rest_;
};

std::string_view Trim(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // '\r' is stripped only at the end, so CRLF lines read the same as LF lines.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// DecodeSectionLevel: undoes the %HH escapes of one level of a section name.
std::optional<std::string> DecodeSectionLevel(std::string_view level) {
  std::string out;
  for (size_t i = 0; i < level.size(); ++i) {
    if (level[i] != '%') {
      if (IsControl(static_cast<unsigned char>(level[i]))) return std::nullopt;
      out.push_back(level[i]);
      continue;
    }
    // True when fewer than two characters follow the '%', as in "ab%4".
    if (i + 2 >= level.size()) return std::nullopt;
    const int hi = HexValue(level[i + 1]);
    const int lo = HexValue(level[i + 2]);
    // The same ASCII-only bound as \x; raw non-control bytes, UTF-8 included, pass through the
    // branch above.
    if (hi < 0 || lo < 0 || hi > 7) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// ParseSection: the node that the section line's name "[...]" (brackets removed) names; null,
// with `why` set, when a level of it is no key name.
RegNode* ParseSection(std::string_view name, RegNode& root, std::string* why) {
  RegNode* node = &root;
  // "[]" names the root itself, the section that FormatHive writes for root values.
  if (name.empty()) return node;
  size_t depth = 0;
  size_t start = 0;
  while (true) {
    const size_t end = name.find('\\', start);
    std::optional<std::string> level =
        DecodeSectionLevel(name.substr(start, end == std::string_view::npos ? end : end - start));
    if (!level) {
      *why = "a key name with a control character or a malformed %HH escape";
      return nullptr;
    }
    if (level->empty()) {
      *why = "an empty key name (\"\\\" at the start or end of the section, or two in a row)";
      return nullptr;
    }
    if (Utf16Length(*level) > kMaxKeyNameChars) {
      *why = "a key name longer than " + std::to_string(kMaxKeyNameChars) + " characters";
      return nullptr;
    }
    if (++depth > kMaxKeyDepth) {
      *why = "keys nested more than " + std::to_string(kMaxKeyDepth) + " levels deep";
      return nullptr;
    }
    // AddChild creates missing levels, so one section line creates its whole path; a repeated
    // section reuses the same node and adds values to it.
    node = &node->AddChild(*level);
    if (end == std::string_view::npos) return node;
    start = end + 1;
  }
}

// ParseValueLine: the value of one line ("name"=data or @=data) set in `node`; false, with
// `why` set, for a line that is no value.
bool ParseValueLine(std::string_view line, RegNode& node, std::string* why) {
  LineReader in(line);
  std::string name;
  if (!in.Consume("@")) {
    // line is never empty here, because ParseHive skips blank lines before calling.
    if (line.front() != '"') {
      *why = "neither a [key] section, a comment nor a value (\"name\"=data or @=data)";
      return false;
    }
    std::optional<std::string> quoted = in.ReadQuoted();
    if (!quoted) {
      *why = "a value name without its closing quote, or with a control character or bad escape";
      return false;
    }
    if (quoted->empty()) {
      *why = "an empty value name (the default value is written @=data)";
      return false;
    }
    name = std::move(*quoted);
  }
  in.SkipBlanks();
  if (!in.Consume("=")) {
    *why = "no \"=\" after the value name";
    return false;
  }
  in.SkipBlanks();
  DWORD type = 0;
  std::optional<std::string> data;
  const char* form = nullptr;  // what the data should have looked like
  // Anything without one of these prefixes must be a quoted REG_SZ; "hex(" is tested separately
  // from "hex:".
  if (in.Consume("expand:")) {
    type = REG_EXPAND_SZ;
    data = in.ReadQuoted();
    form = "expand: data that is not one quoted text";
  } else if (in.Consume("dword:")) {
    type = REG_DWORD;
    data = in.ReadDword();
    form = "dword: data that is not 1 to 8 hex digits";
  } else if (in.Consume("hex:")) {
    type = REG_BINARY;
    data = in.ReadHexList();
    form = "hex: data that is not bytes of two hex digits separated by commas";
  } else if (in.Consume("hex(")) {
    std::optional<DWORD> number = in.ReadTypeNumber();
    if (!number || !in.Consume("):")) {
      *why = "a type that is not hex(N): with N a decimal number";
      return false;
    }
    type = *number;
    // Text types must be written quoted, which keeps their data valid UTF-8 in the tree.
    if (IsTextType(type)) {
      *why = "hex(" + std::to_string(type) + "): of a text type, which is written as quoted text";
      return false;
    }
    data = in.ReadHexList();
    form = "hex(N): data that is not bytes of two hex digits separated by commas";
  } else {
    type = REG_SZ;
    data = in.ReadQuoted();
    form = "data that is none of a quoted text, dword:, hex:, hex(N): or expand:";
  }
  if (!data) {
    *why = form;
    return false;
  }
  in.SkipBlanks();
  // Trailing blanks are allowed, but a trailing comment is not.
  if (!in.AtEnd()) {
    *why = "more on the line after the value's data";
    return false;
  }
  if (Utf16Length(name) > kMaxValueNameChars) {
    *why = "a value name longer than " + std::to_string(kMaxValueNameChars) + " characters";
    return false;
  }
  if (data->size() > kMaxValueDataBytes) {
    *why = "value data of more than " + std::to_string(kMaxValueDataBytes) + " bytes";
    return false;
  }
  // A name repeated within one section replaces the earlier value, so the later line wins while
  // the value keeps its first position.
  node.SetValue(name, type, std::move(*data));
  return true;
}

}  // namespace

bool ParseHive(std::string_view text, RegNode& root, HiveTextError* error) {
  // The byte order mark is skipped only at the very start of the text.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  RegNode* current = nullptr;
  std::string why;
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t eol = text.find('\n');
    const std::string_view whole = text.substr(0, eol);
    const std::string_view line = Trim(whole);
    // Removes the line and its line feed; a last line without a line feed takes the rest of the
    // text.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    // UTF-8 is checked line by line: a line feed never falls inside a sequence.
    if (!IsValidUtf8(whole)) {
      why = "bytes that are not UTF-8 text";
    } else if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    } else if (line.front() == '[') {
      // A line that is just "[" fails here, as does one that lacks the closing bracket.
      if (line.size() < 2 || line.back() != ']') {
        why = "a [key] section without its closing \"]\"";
      } else if ((current = ParseSection(line.substr(1, line.size() - 2), root, &why))) {
        continue;
      }
    } else if (current == nullptr) {
      why = line.front() == '"' || line.front() == '@'
                ? "a value before the first [key] section"
                : "neither a [key] section, a comment nor a value (\"name\"=data or @=data)";
    } else if (ParseValueLine(line, *current, &why)) {
      continue;
    }
    // number counts every line from 1, blank and comment lines included.
    if (error != nullptr) *error = {number, why};
    return false;
  }
  return true;
}

std::string FormatHive(const RegNode& root) {
  // The header line starts with ';', so ParseHive skips it and the formatted text parses back.
  std::string out(kFileComment);
  std::string path;
  AppendNode(root, path, true, out);
  return out;
}

}  // namespace platform::registry
