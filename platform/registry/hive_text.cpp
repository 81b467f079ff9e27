// Reading and writing the text form of a hive (see hive_text.h for the format).
#include "platform/registry/hive_text.h"

#include <cstdint>
#include <optional>

#include "platform/registry/names.h"
#include "platform/registry/registry.h"

namespace platform::registry {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kFileComment =
    "; Registry hive (UTF-8). Each [section] is a key, each line below it a value.\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendHexByte(unsigned char c, std::string& out) {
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
    if (ch != '\\' && ch != '"' && !IsControl(c)) continue;
    out.append(text.substr(start, i - start));  // the plain run before this character
    start = i + 1;
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        AppendHexByte(c, out);
    }
  }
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
  for (const auto& [folded, child] : node.children) {
    const size_t old_size = path.size();
    if (!is_root) path.push_back('\\');
    AppendSectionName(child->name, path);
    AppendNode(*child, path, false, out);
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
        if (IsControl(static_cast<unsigned char>(ch)) && ch != '\t') return std::nullopt;
        out.push_back(ch);
        continue;
      }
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
          if (hi < 0 || lo < 0 || hi > 7) return std::nullopt;
          out.push_back(static_cast<char>(hi * 16 + lo));
          rest_.remove_prefix(2);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;  // no closing quote
  }

  // ReadHexList: comma-separated byte pairs up to the end of the line; nullopt when malformed.
  std::optional<std::string> ReadHexList() {
    std::string out;
    SkipBlanks();
    if (AtEnd()) return out;
    while (true) {
      SkipBlanks();
      if (rest_.size() < 2) return std::nullopt;
      const int hi = HexValue(rest_[0]);
      const int lo = HexValue(rest_[1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      rest_.remove_prefix(2);
      SkipBlanks();
      if (AtEnd()) return out;
      if (!Consume(",")) return std::nullopt;
      if (out.size() > kMaxValueDataBytes) return std::nullopt;
    }
  }

  // ReadDword: 1 to 8 hex digits as the 4 little-endian bytes of a REG_DWORD.
  std::optional<std::string> ReadDword() {
    std::uint32_t n = 0;
    size_t digits = 0;
    while (!rest_.empty() && HexValue(rest_.front()) >= 0) {
      if (++digits > 8) return std::nullopt;
      n = (n << 4) | static_cast<std::uint32_t>(HexValue(rest_.front()));
      rest_.remove_prefix(1);
    }
    if (digits == 0) return std::nullopt;
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out;
  }

  // ReadTypeNumber: the decimal N of "hex(N):".
  std::optional<DWORD> ReadTypeNumber() {
    std::uint64_t n = 0;
    size_t digits = 0;
    while (!rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(rest_.front() - '0');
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
    if (i + 2 >= level.size()) return std::nullopt;
    const int hi = HexValue(level[i + 1]);
    const int lo = HexValue(level[i + 2]);
    if (hi < 0 || lo < 0 || hi > 7) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// ParseSection: the node that the section line's name "[...]" (brackets removed) names.
RegNode* ParseSection(std::string_view name, RegNode& root) {
  RegNode* node = &root;
  if (name.empty()) return node;
  size_t depth = 0;
  size_t start = 0;
  while (true) {
    const size_t end = name.find('\\', start);
    std::optional<std::string> level =
        DecodeSectionLevel(name.substr(start, end == std::string_view::npos ? end : end - start));
    if (!level || level->empty() || Utf16Length(*level) > kMaxKeyNameChars) return nullptr;
    if (++depth > kMaxKeyDepth) return nullptr;
    node = &node->AddChild(*level);
    if (end == std::string_view::npos) return node;
    start = end + 1;
  }
}

bool ParseValueLine(std::string_view line, RegNode& node) {
  LineReader in(line);
  std::string name;
  if (!in.Consume("@")) {
    std::optional<std::string> quoted = in.ReadQuoted();
    if (!quoted || quoted->empty()) return false;  // the default value is written "@"
    name = std::move(*quoted);
  }
  in.SkipBlanks();
  if (!in.Consume("=")) return false;
  in.SkipBlanks();
  DWORD type = 0;
  std::optional<std::string> data;
  if (in.Consume("expand:")) {
    type = REG_EXPAND_SZ;
    data = in.ReadQuoted();
  } else if (in.Consume("dword:")) {
    type = REG_DWORD;
    data = in.ReadDword();
  } else if (in.Consume("hex:")) {
    type = REG_BINARY;
    data = in.ReadHexList();
  } else if (in.Consume("hex(")) {
    std::optional<DWORD> number = in.ReadTypeNumber();
    if (!number || !in.Consume("):")) return false;
    type = *number;
    if (IsTextType(type)) return false;  // texts take their quoted forms
    data = in.ReadHexList();
  } else {
    type = REG_SZ;
    data = in.ReadQuoted();
  }
  if (!data) return false;
  in.SkipBlanks();
  if (!in.AtEnd()) return false;
  if (Utf16Length(name) > kMaxValueNameChars || data->size() > kMaxValueDataBytes) return false;
  node.SetValue(name, type, std::move(*data));
  return true;
}

}  // namespace

bool ParseHive(std::string_view text, RegNode& root) {
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  if (!IsValidUtf8(text)) return false;
  RegNode* current = nullptr;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return false;
      current = ParseSection(line.substr(1, line.size() - 2), root);
      if (current == nullptr) return false;
      continue;
    }
    if (current == nullptr || !ParseValueLine(line, *current)) return false;
  }
  return true;
}

std::string FormatHive(const RegNode& root) {
  std::string out(kFileComment);
  std::string path;
  AppendNode(root, path, true, out);
  return out;
}

}  // namespace platform::registry
