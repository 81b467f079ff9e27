// The text form of a hive: what a writer produces reads back to the same tree, hand-written
// hives parse as documented, and malformed ones are refused.
#include "platform/registry/hive_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/registry/registry.h"

namespace platform::registry {
namespace {

// Dump: a canonical listing of a tree, for comparing two trees.
void Dump(const RegNode& node, const std::string& path, std::string& out) {
  // Each key line carries the path of names joined by "/", so a key name holding "\" can never
  // pass for two levels; names and data are bracketed so an empty name or text still shows.
  out += "[" + path + "]\n";
  for (const RegValue& v : node.values) {
    // The type is printed as a decimal number, and the data is appended byte for byte, NULs
    // included.
    out += "<" + v.name + "> " + std::to_string(v.type) + " <" + v.data + ">\n";
  }
  for (const auto& [folded, child] : node.children) Dump(*child, path + "/" + child->name, out);
}
std::string Dump(const RegNode& root) {
  std::string out;
  Dump(root, "", out);
  return out;
}

// The tree covers the awkward cases: an empty key, and a name with "%", brackets, control
// characters and outer spaces. It also has the default value (name "") beside a value literally
// named "@", a one-byte REG_DWORD, and types 7 and 0xFFFFFFFF.
TEST(HiveTextTest, WrittenHiveReadsBackToTheSameTree) {
  RegNode root;
  root.SetValue("root value", REG_SZ, "at the hive's root");
  RegNode& a = root.AddChild("Software");
  a.AddChild("Empty");  // a key with nothing in it survives
  RegNode& odd = a.AddChild(" 100% [odd] \x01\x7f name ");
  odd.SetValue("", REG_SZ, "default \"quoted\" \\ back\nline\ttab\r\x02");
  odd.SetValue("@", REG_SZ, "a value named @, not the default");
  odd.SetValue("\"=\\", REG_EXPAND_SZ, "%PATH%");
  odd.SetValue("Čeština ☃ \xF0\x9F\x98\x80", REG_BINARY, std::string("\0\xff\x10", 3));
  odd.SetValue("n", REG_DWORD, std::string("\x78\x56\x34\x12", 4));
  odd.SetValue("short dword", REG_DWORD, std::string("\x01", 1));
  odd.SetValue("empty", 7, "");
  odd.SetValue("max type", 0xFFFFFFFF, "\x01");
  a.AddChild("Deep").AddChild("Deeper").AddChild("Deepest").SetValue("x", REG_SZ, "");

  const std::string text = FormatHive(root);
  RegNode back;
  ASSERT_TRUE(ParseHive(text, back)) << text;
  EXPECT_EQ(Dump(back), Dump(root)) << text;
  // Formatting the tree that was read back must give the same text byte for byte, so the writer's
  // output is stable.
  EXPECT_EQ(FormatHive(back), text);
  // Plain values read as an administrator would write them.
  EXPECT_NE(text.find("[Software\\ 100%25 [odd] %01%7f name ]\n"), std::string::npos) << text;
  // The bytes 78 56 34 12 read little-endian give 0x12345678, written as eight hex digits.
  EXPECT_NE(text.find("\"n\"=dword:12345678\n"), std::string::npos) << text;
  // A REG_DWORD whose data is not four bytes cannot take the dword: form, so it is written as
  // hex(4).
  EXPECT_NE(text.find("\"short dword\"=hex(4):01\n"), std::string::npos) << text;
}

// Random trees over every character a name or text may hold, the ones with a meaning in the
// format above all: what the writer gives, the reader reads back to the same tree.
class RandomTree {
 public:
  explicit RandomTree(unsigned seed) : rng_(seed) {}

  // Text: 0 to `max` pieces, each a character with a meaning in the format or a plain one.
  std::string Text(size_t min, size_t max) {
    // The pieces are the format's separators, escapes and markers, whitespace and line breaks, a
    // NUL, and one- to four-byte UTF-8 characters, so random names and texts reach every escaping
    // rule.
    static const char* const kPieces[] = {
        "\\", "%", "%5C", "%25", "[", "]", "\"", "@", "=", ";", "#", " ", "\t", "\r", "\n",
        "\x01", "\x7f", "\0", "a", "Z", "0", "\xC4\x8C", "\xE2\x98\x83", "\xF0\x9F\x98\x80",
        "hex:", "dword:", "expand:", ":", ","};
    std::string out;
    // The count runs from min to max inclusive: Text(1, 5) gives 1 to 5 pieces, so a key name is
    // never empty, while Text(0, 5) can give the empty (default) value name.
    const size_t n = min + rng_() % (max - min + 1);
    for (size_t i = 0; i < n; ++i) {
      const char* piece = kPieces[rng_() % std::size(kPieces)];
      // As a C string the NUL piece is empty, so it is appended explicitly as one '\0' byte.
      out += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    return out;
  }

  void Fill(RegNode& node, int depth) {
    const int values = static_cast<int>(rng_() % 4);
    for (int i = 0; i < values; ++i) {
      // Types 7, 0 and 11 have no form of their own here and go through hex(N).
      static const DWORD kTypes[] = {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, 7, 0, 11};
      const DWORD type = kTypes[rng_() % std::size(kTypes)];
      std::string data = Text(0, 6);
      // Half the REG_DWORD values get exactly four bytes for the dword: form; the rest keep random
      // text and so take the hex(4) form.
      if (type == REG_DWORD && rng_() % 2 == 0) data = std::string("\x01\x02\x03\x04", 4);
      node.SetValue(Text(0, 5), type, data);
    }
    // Starting from depth 4, a tree holds at most five levels of keys, each with up to two
    // children.
    if (depth == 0) return;
    const int children = static_cast<int>(rng_() % 3);
    for (int i = 0; i < children; ++i) Fill(node.AddChild(Text(1, 5)), depth - 1);
  }

 private:
  std::mt19937 rng_;
};

TEST(HiveTextTest, RandomTreesReadBackToTheSameTree) {
  // Fixed seeds keep any failure reproducible, and the trace names the failing seed.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RegNode root;
    RandomTree(seed).Fill(root, 4);
    const std::string text = FormatHive(root);
    RegNode back;
    ASSERT_TRUE(ParseHive(text, back)) << text;
    ASSERT_EQ(Dump(back), Dump(root)) << text;
  }
}

// A key named "\" (read from "%5C") is written escaped, never as a second level.
TEST(HiveTextTest, KeyNamedBackslashStaysOneKey) {
  RegNode root;
  // "%5C" decodes to a "\" inside one level, while the raw "\" in the third section splits "a\b"
  // from "c".
  ASSERT_TRUE(ParseHive("[%5C]\n\"a\"=dword:1\n[a%5Cb\\c]\n", root));
  ASSERT_NE(root.Child("\\"), nullptr);
  ASSERT_NE(root.Child("a\\b"), nullptr);
  ASSERT_NE(root.Child("a\\b")->Child("c"), nullptr);
  const std::string text = FormatHive(root);
  // The writer escapes with lower-case hex, and the leading "\n" requires the section to start a
  // line of its own.
  EXPECT_NE(text.find("\n[%5c]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[a%5cb\\c]\n"), std::string::npos) << text;
  RegNode back;
  ASSERT_TRUE(ParseHive(text, back)) << text;
  EXPECT_EQ(Dump(back), Dump(root));
}

TEST(HiveTextTest, HandWrittenHiveParses) {
  // The text opens with a UTF-8 byte order mark and mixes CRLF with LF line ends. It also has
  // spaces around "=", a leading tab and spaces between hex bytes, all of which the reader
  // accepts.
  const std::string text =
      "\xEF\xBB\xBF; a comment\r\n"
      "# another comment\n"
      "\n"
      "[Software\\Trelvik\\Nodrim\\Logging]\r\n"
      "\"Log\" = dword:1\n"
      "\t\"LogFile\"=\"/var/log/vardec.log\"\n"
      "[software\\TRELVIK\\nodrim\\logging]\n"   // the same key again: merged
      "\"LOG\"=dword:00000002\n"                 // the same value again: the last data wins
      "[Software\\Bin]\n"
      "\"b\"=hex: 0A , ff,00\n"
      "@=\"default\"\n";
  RegNode root;
  ASSERT_TRUE(ParseHive(text, root));
  // The lookup takes folded names. The merged key keeps the spelling written first ("Logging"),
  // and "Log" keeps its first name while taking the data of "LOG".
  RegNode* logging = FindNode(root, {"software", "trelvik", "nodrim", "logging"});
  ASSERT_NE(logging, nullptr);
  EXPECT_EQ(logging->name, "Logging");
  ASSERT_EQ(logging->values.size(), 2u);
  EXPECT_EQ(logging->values[0].name, "Log");
  EXPECT_EQ(logging->values[0].type, REG_DWORD);
  // dword:00000002 is stored as four little-endian bytes.
  EXPECT_EQ(logging->values[0].data, std::string("\x02\0\0\0", 4));
  EXPECT_EQ(logging->values[1].data, "/var/log/vardec.log");
  RegNode* bin = FindNode(root, {"software", "bin"});
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->values[0].data, std::string("\x0a\xff\x00", 3));
  // "@" reads as the value with the empty name.
  EXPECT_EQ(bin->values[1].name, "");
  EXPECT_EQ(bin->values[1].data, "default");
}

TEST(HiveTextTest, MalformedHivesAreRefused) {
  struct Row {
    const char* comment;
    std::string text;
  };
  // Each row breaks a single rule; for example, 4294967296 is one past the largest DWORD type
  // number, and type 1 (REG_SZ) may not be given in hex.
  const Row rows[] = {
      {"value before any section", "\"a\"=dword:1\n"},
      {"unterminated section", "[Software\n"},
      {"unterminated text", "[K]\n\"a\"=\"abc\n"},
      {"unknown escape", "[K]\n\"a\"=\"\\q\"\n"},
      {"escape beyond ASCII", "[K]\n\"a\"=\"\\xff\"\n"},
      {"raw control character in a text", "[K]\n\"a\"=\"a\x01\"\n"},
      {"nine hex digits in a number", "[K]\n\"a\"=dword:123456789\n"},
      {"number without digits", "[K]\n\"a\"=dword:\n"},
      {"odd hex digit", "[K]\n\"a\"=hex:0\n"},
      {"trailing comma", "[K]\n\"a\"=hex:00,\n"},
      {"text type in hex form", "[K]\n\"a\"=hex(1):41,00\n"},
      {"type number too large", "[K]\n\"a\"=hex(4294967296):00\n"},
      {"unknown data form", "[K]\n\"a\"=qword:1\n"},
      {"garbage after the data", "[K]\n\"a\"=dword:1 x\n"},
      {"missing equals sign", "[K]\n\"a\" dword:1\n"},
      {"quoted empty name (the default is @)", "[K]\n\"\"=\"x\"\n"},
      {"empty level in a section", "[Software\\\\K]\n"},
      {"leading backslash in a section", "[\\Software]\n"},
      {"bad percent escape", "[K%4]\n"},
      {"level of 256 characters", "[" + std::string(256, 'k') + "]\n"},
      {"invalid UTF-8", "[K]\n\"a\"=\"\xC3\x28\"\n"},
      {"encoded surrogate", "[K]\n\"a\"=\"\xED\xA0\x80\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    RegNode root;
    // Only the result is checked, since the tree holds an unspecified part of the text after a
    // failure.
    EXPECT_FALSE(ParseHive(row.text, root));
  }
  RegNode ok;
  // 255 is kMaxKeyNameChars, so this passes where the 256-character row above is refused.
  EXPECT_TRUE(ParseHive("[" + std::string(255, 'k') + "]\n", ok));  // the limit itself
}

}  // namespace
}  // namespace platform::registry
