// The file bundle: built byte for byte (record fields against stat), without header, from lists
// with doubled and trailing separators, one file at a time; unpacked with contents and times
// restored; and hostile bundles refused with nothing written and the message left intact.
#include "crypto/create_shared/file_bundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/create_shared/output_file_list.h"
#include "crypto/create_shared/testing/create_shared_test_support.h"
#include "crypto/engine/crypto_context.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using create_test::ToolOutput;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

// FILETIME counts 100-nanosecond ticks from 1601; this is that count at the Unix epoch, so a Unix
// time in seconds becomes ticks by scaling by 10'000'000 and adding it.
constexpr std::uint64_t kUnixEpochTicks = 116'444'736'000'000'000ull;

// Ticks: "seconds.fraction" (seven digits) from stat as a FILETIME count.
std::uint64_t Ticks(const std::string& text) {
  // With no dot the whole text is seconds and the fraction is 0; with seven fractional digits the
  // fraction is already in ticks, so "1614830767.1234567" gives kUnixEpochTicks +
  // 16148307670000000 + 1234567.
  const size_t dot = text.find('.');
  const std::uint64_t seconds = std::stoull(text.substr(0, dot));
  const std::uint64_t fraction = dot == std::string::npos ? 0 : std::stoull(text.substr(dot + 1));
  return kUnixEpochTicks + seconds * 10'000'000ull + fraction;
}

// What stat and test(1) say about a file, in the bundle's terms.
struct Facts {
  // The times are whole 64-bit tick counts here; the record splits each into a high and a low
  // 32-bit field.
  std::uint64_t size, creation, access, write;
  // The value a build is expected to record: 0x20 for a writable file, 0x21 for one that is not.
  DWORD attributes;
};
Facts StatFile(const fs::path& path) {
  char w[64], x[64], y[64], z[64];
  unsigned long long size = 0;
  // %s is the size, and %W, %X, %Y and %Z are the birth, access, modification and change times,
  // each with seven fractional digits so that Ticks reads the fraction directly as ticks.
  const std::string out = ToolOutput({"stat", "-c", "%s %.7W %.7X %.7Y %.7Z", path.string()});
  // Each %63s leaves room for the terminating zero in its 64-byte buffer.
  EXPECT_EQ(std::sscanf(out.c_str(), "%llu %63s %63s %63s %63s", &size, w, x, y, z), 5) << out;
  // Birth time where the file system keeps one, else the change time.
  const std::string birth = w;
  // stat prints "-" or a zero time when it has no birth time; find_first_not_of("0.") tells
  // "0.0000000" from a real time.
  const bool has_birth = birth != "-" && birth.find_first_not_of("0.") != std::string::npos;
  // test(1) reports writability through its exit status alone.
  const bool writable = testing_support::RunProcess({"test", "-w", path.string()}).ok();
  return {size, Ticks(has_birth ? birth : z), Ticks(x), Ticks(y), writable ? 0x20u : 0x21u};
}

// Formats exactly as the bundle's own fields do; the cast keeps only 32 bits, so 64-bit times are
// split by the caller.
std::string Hex8(std::uint64_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x|", static_cast<unsigned>(v));
  return text;
}

class FileBundleTest : public testing::Test {
 protected:
  // Two files whose contents stress the format: a.txt holds 3 plain bytes, bb.bin holds 5 bytes
  // that include a zero byte, a "|", 0xff and CR LF.
  void SetUp() override {
    in_ = state_.root() / "in";
    fs::create_directories(in_);
    a_ = in_ / "a.txt";
    bb_ = in_ / "bb.bin";
    ASSERT_TRUE(WriteFileBytes(a_, "abc"));
    ASSERT_TRUE(WriteFileBytes(bb_, std::string("\0|\xff\r\n", 5)));
    // Separate access and modification times, each with a seven-digit fraction, so the restore is
    // checked to the tick and cannot pass by copying one time into the other.
    ToolOutput({"touch", "-a", "-d", "2021-03-04 05:06:07.1234567", a_.string()});
    ToolOutput({"touch", "-m", "-d", "2019-11-12 13:14:15.7654321", a_.string()});
    ToolOutput({"touch", "-d", "2003-01-02 00:00:00.5", bb_.string()});
    // Taking write permission away from everyone makes test -w fail, so bb.bin exercises the 0x21
    // attribute.
    fs::permissions(bb_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }

  // Build: the bundle of `list` through the two calls.
  LONG Build(std::string* list, bool with_header, std::string* bundle, DWORD* header = nullptr,
             std::string::size_type* rest = nullptr) {
    // The first call passes no buffer and only measures; on failure both lengths must come back 0.
    DWORD h = 0, total = 0;
    LONG r = vardec::BuildFileBundle(engine_, list, &h, nullptr, &total, with_header, nullptr);
    if (r != 0) {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(total, 0u);
      return r;
    }
    bundle->assign(total, '\0');
    // `h` still holds the header length from the first call, which the filling call requires as
    // its input.
    r = vardec::BuildFileBundle(engine_, list, &h, reinterpret_cast<BYTE*>(bundle->data()), &total,
                                with_header, rest);
    // On success the total must equal the size measured first; on failure it is reset to 0.
    EXPECT_EQ(total, r == 0 ? bundle->size() : 0u);
    if (header != nullptr) *header = h;
    return r;
  }

  void SetMessage(const std::string& bytes) {
    engine_.FreeLastMessage();
    // One extra byte keeps a zero-length message from asking malloc for nothing.
    engine_.lastMessage.reset(static_cast<BYTE*>(std::malloc(bytes.size() + 1)));
    std::memcpy(engine_.lastMessage.get(), bytes.data(), bytes.size());
    engine_.lastMessageLength = static_cast<DWORD>(bytes.size());
  }
  // Used to show that saving or unpacking leaves the message bytes as they were.
  std::string Message() const {
    return std::string(reinterpret_cast<const char*>(engine_.lastMessage.get()),
                       engine_.lastMessageLength);
  }
  LONG SaveTo(const fs::path& path) {
    // SaveMessageOrUnpackBundle takes UTF-16, so the path is converted first.
    return vardec::SaveMessageOrUnpackBundle(engine_, platform::text::Utf8ToUtf16(path.string()));
  }

  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
  fs::path in_, a_, bb_;
};

TEST_F(FileBundleTest, TwoFilesByteForByte) {
  // The times as they are before the bundle reads the files (reading may move the access time).
  const Facts facts[] = {StatFile(a_), StatFile(bb_)};
  std::string list = a_.string() + "|" + bb_.string();
  std::string bundle;
  DWORD header = 0;
  // 12 bytes of magic, the 9-byte length field, each name plus its 73 bytes of fields, and the
  // closing "|" give 179 (0xb3); adding 3 + 5 content bytes gives 187.
  ASSERT_EQ(Build(&list, true, &bundle, &header), 0);
  // 12 + 9 + (5 + 73) + (6 + 73) + 1
  EXPECT_EQ(header, 179u);
  ASSERT_EQ(bundle.size(), 187u);

  std::string expected = "NodrimFiles:000000b3|";
  for (int i = 0; i < 2; ++i) {
    const Facts& f = facts[i];
    // Each time is written high half first, then low half, in the order creation, access, write.
    expected += std::string(i == 0 ? "a.txt" : "bb.bin") + "|" + Hex8(f.size) +
                Hex8(f.creation >> 32) + Hex8(f.creation & 0xFFFFFFFF) + Hex8(f.access >> 32) +
                Hex8(f.access & 0xFFFFFFFF) + Hex8(f.write >> 32) + Hex8(f.write & 0xFFFFFFFF) +
                Hex8(f.attributes);
  }
  expected += "|";
  ASSERT_EQ(expected.size(), 179u);
  EXPECT_EQ(bundle.substr(0, 179), expected);
  // The last field's "|" followed by the closing "|" ends the header.
  EXPECT_EQ(bundle.substr(177, 2), "||");
  EXPECT_EQ(bundle.substr(179), std::string("abc\0|\xff\r\n", 8));
  // The list is handed back with line feeds, and the files are counted.
  EXPECT_EQ(list, a_.string() + "\n" + bb_.string());
  EXPECT_EQ(engine_.bundleFileCount, 2);
}

TEST_F(FileBundleTest, WithoutHeaderTheContentsAlone) {
  std::string list = a_.string() + "|" + bb_.string();
  std::string bundle;
  // Preset to a nonzero value to show that a build without a header writes 0 over it.
  DWORD header = 99;
  ASSERT_EQ(Build(&list, false, &bundle, &header), 0);
  EXPECT_EQ(header, 0u);
  EXPECT_EQ(bundle, std::string("abc\0|\xff\r\n", 8));
}

TEST_F(FileBundleTest, ListsWithDoubledAndTrailingSeparators) {
  const fs::path c = in_ / "c";
  ASSERT_TRUE(WriteFileBytes(c, "C"));
  // Normalising this list turns "||" into one separator and drops the trailing "|", leaving three
  // paths.
  const std::string original = a_.string() + "|" + bb_.string() + "||" + c.string() + "|";
  std::string list = original;
  std::string bundle;
  ASSERT_EQ(Build(&list, false, &bundle), 0);
  EXPECT_EQ(bundle, std::string("abc\0|\xff\r\nC", 9));
  EXPECT_EQ(list, a_.string() + "\n" + bb_.string() + "\n" + c.string());
  EXPECT_EQ(engine_.bundleFileCount, 3);

  // One file at a time: each once, in list order, the rest pointing at the next path.
  engine_.CfgFileSeparator = vdSeparateFileProcessing;
  std::string rest = original;
  std::vector<std::string> parts;
  // Each call takes only the first path. `next` is the offset of the following path in the list
  // the call rewrote, so substr(next) starts the remaining list there, and npos comes after the
  // last path. The guard stops a result that never reaches npos from looping forever.
  for (int guard = 0; guard < 5; ++guard) {
    std::string::size_type next = 0;
    ASSERT_EQ(Build(&rest, false, &bundle, nullptr, &next), 0);
    parts.push_back(bundle);
    if (next == std::string::npos) break;
    rest = rest.substr(next);
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"abc", std::string("\0|\xff\r\n", 5), "C"}));
}

TEST_F(FileBundleTest, BuildFailures) {
  ASSERT_TRUE(WriteFileBytes(in_ / "empty", ""));
  struct Row {
    const char* why;
    std::string list;
    LONG result;
  } rows[] = {
      {"an empty file", a_.string() + "|" + (in_ / "empty").string(), 29},
      {"a missing file", a_.string() + "|" + (in_ / "none").string(), 14},
      {"a folder", in_.string(), 14},
      {"no path at all", "||\n|", 14},
      {"nothing", "", 14},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::string list = r.list;
    std::string bundle;
    EXPECT_EQ(Build(&list, true, &bundle), r.result);
    // Each failure happens on the measuring call, which never rewrites the list; Build returns
    // before the filling call.
    EXPECT_EQ(list, r.list);  // the size call leaves the list as it is
  }
}

TEST_F(FileBundleTest, FileChangedBetweenTheCallsIs15) {
  // Growing a.txt to 4 bytes pushes bb.bin's 5 bytes to offset 183, past the 187-byte buffer.
  // Shrinking it to 2 makes the total 186 instead of 187. Either way the result is 15.
  for (const char* change : {"grows", "shrinks"}) {
    SCOPED_TRACE(change);
    // The previous iteration changed a.txt, so its 3 bytes are restored before measuring.
    ASSERT_TRUE(WriteFileBytes(a_, "abc"));
    std::string list = a_.string() + "|" + bb_.string();
    DWORD h = 0, total = 0;
    ASSERT_EQ(vardec::BuildFileBundle(engine_, &list, &h, nullptr, &total, true, nullptr), 0);
    ASSERT_TRUE(WriteFileBytes(a_, std::string(change) == std::string("grows") ? "abcd" : "ab"));
    std::string bundle(total, '\0');
    EXPECT_EQ(vardec::BuildFileBundle(engine_, &list, &h, reinterpret_cast<BYTE*>(bundle.data()),
                                      &total, true, nullptr),
              15);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(total, 0u);
  }
}

TEST_F(FileBundleTest, UnpacksWithContentsAndTimes) {
  const Facts original[] = {StatFile(a_), StatFile(bb_)};
  std::string list = a_.string() + "|" + bb_.string();
  std::string bundle;
  ASSERT_EQ(Build(&list, true, &bundle), 0);
  SetMessage(bundle);
  EXPECT_TRUE(vardec::IsFileBundle(engine_));
  // 179 is the header length from TwoFilesByteForByte, now cached by IsFileBundle.
  EXPECT_EQ(engine_.bundleHeaderEnd, 179);

  const fs::path out = state_.root() / "out";
  fs::create_directories(out);
  // A nonzero CfgFileHeader makes the destination a folder to unpack into rather than a file to
  // write.
  engine_.CfgFileHeader = 1;
  ASSERT_EQ(SaveTo(out), 0);
  // Times first: reading the files back may move their access times.
  for (int i = 0; i < 2; ++i) {
    const char* name = i == 0 ? "a.txt" : "bb.bin";
    SCOPED_TRACE(name);
    const Facts restored = StatFile(out / name);
    EXPECT_EQ(restored.access, original[i].access);
    EXPECT_EQ(restored.write, original[i].write);
    EXPECT_EQ(restored.attributes, original[i].attributes);
  }
  // The times set on the way in are the ones restored.
  EXPECT_EQ(original[0].access, Ticks("1614830767.1234567"));
  EXPECT_EQ(original[1].write, Ticks("1041462000.5000000"));
  EXPECT_EQ(ReadFileText(out / "a.txt"), "abc");
  EXPECT_EQ(ReadFileText(out / "bb.bin"), std::string("\0|\xff\r\n", 5));
  EXPECT_EQ(Message(), bundle);  // the header is as it was

  // Into existing files: refused with both left as they are, unless CfgToFile asks to
  // overwrite (an appended file would be neither the old one nor the bundled one).
  fs::permissions(out / "bb.bin", fs::perms::owner_all);
  ASSERT_TRUE(WriteFileBytes(out / "a.txt", "EXISTING"));
  // Without vdOverwrite the mode is create-new: a.txt already exists, so the whole bundle is
  // refused before anything is written, and bb.bin keeps its bytes too.
  engine_.CfgToFile = 0;
  EXPECT_EQ(SaveTo(out), 20);
  EXPECT_EQ(ReadFileText(out / "a.txt"), "EXISTING");
  EXPECT_EQ(ReadFileText(out / "bb.bin"), std::string("\0|\xff\r\n", 5));
  engine_.CfgToFile = vdOverwrite;
  ASSERT_EQ(SaveTo(out), 0);
  EXPECT_EQ(ReadFileText(out / "a.txt"), "abc");
}

TEST_F(FileBundleTest, SaveWithoutHeaderWritesTheWholeMessage) {
  // The message starts with the magic, but with CfgFileHeader 0 it is written out whole, zero byte
  // included.
  SetMessage(std::string("NodrimFiles:\0xyz", 16));
  const fs::path file = state_.root() / "m.bin";
  ASSERT_EQ(SaveTo(file), 0);
  EXPECT_EQ(ReadFileText(file), Message());
  ASSERT_EQ(SaveTo(file), 0);  // CfgToFile 4 by default: replaced
  EXPECT_EQ(ReadFileText(file), Message());
  EXPECT_EQ(vardec::SaveMessageOrUnpackBundle(engine_, u""), 19);
  EXPECT_EQ(SaveTo(state_.root() / "no" / "m.bin"), 20);
  // A character with no ANSI form fails the file name conversion with 1.
  EXPECT_EQ(vardec::SaveMessageOrUnpackBundle(engine_, u"m\u4e2d"), 1);
}

TEST_F(FileBundleTest, IsFileBundleTable) {
  struct Row {
    const char* why;
    std::string message;
    bool bundle;
    LONG cached;
  } rows[] = {
      {"header of 22 in 23 bytes", "NodrimFiles:00000016||x", true, 22},
      {"header equal to the message", "NodrimFiles:00000016||", true, 22},
      {"magic but no number", "NodrimFiles:|rest of it", false, 0},
      {"magic alone", "NodrimFiles:", false, 0},
      {"shorter than the magic", "Nodrim", false, 0},
      {"other text", "MIAGCSqGSIb3DQEHAqCAMIACAQEx", false, 0},
      {"header beyond the message", "NodrimFiles:00000100||", false, 0},
      {"header below its own fields", "NodrimFiles:00000014||", false, 0},
      {"header length zero", "NodrimFiles:00000000||", false, 0},
      {"header length -1", "NodrimFiles:ffffffff||", false, 0},
      {"not hexadecimal", "NodrimFiles:0000001g||", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    SetMessage(r.message);
    EXPECT_EQ(vardec::IsFileBundle(engine_), r.bundle);
    EXPECT_EQ(engine_.bundleHeaderEnd, r.cached);
    // After the first call bundleHeaderEnd is 0 or the length, so this answer comes from the cache
    // without rereading the message.
    EXPECT_EQ(vardec::IsFileBundle(engine_), r.bundle);  // from the cache
  }
}

// A record of a hand-made bundle: the name and the size field as written.
struct HandRecord {
  std::string name;
  std::string size;
  // Fewer than 8 drops fields from the end of the record; the size counts as the first field.
  int fields = 8;
};

// HandBundle: magic, header length (computed, or `header_text` as given), the records with
// fixed times, the closing "|", then `contents`.
std::string HandBundle(const std::vector<HandRecord>& records, const std::string& contents,
                       const std::string& header_text = "") {
  std::string body;
  for (const HandRecord& r : records) {
    body += r.name + "|" + r.size + "|";
    // Creation, access and write times as high and low halves, then attribute 0x20.
    const char* rest[] = {"01d2c3b4", "11223344", "01d2c3b4", "55667788",
                          "01d2c3b4", "99aabbcc", "00000020"};
    for (int i = 1; i < r.fields; ++i) body += std::string(rest[i - 1]) + "|";
  }
  body += "|";
  // For one record named "ok.txt" the body is 7 + 9 + 63 + 1 = 80 bytes, so the header is 101 and
  // the message with "abc" is 104 (0x68), the value used below for a header equal to the message.
  const size_t header = 21 + body.size();
  std::string length = header_text;
  if (length.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(header));
    length = text;
  }
  return "NodrimFiles:" + length + "|" + body + contents;
}

TEST_F(FileBundleTest, HostileBundlesWriteNothing) {
  const fs::path parent = state_.root() / "dest";
  const fs::path out = parent / "out";
  struct Row {
    const char* why;
    std::string message;
    LONG result;
  } rows[] = {
      {"control: a sound hand-made bundle", HandBundle({{"ok.txt", "00000003"}}, "abc"), 0},
      {"name with a slash", HandBundle({{"a/b", "00000003"}}, "abc"), 18},
      {"name climbing out", HandBundle({{"../escape", "00000003"}}, "abc"), 18},
      {"name ..", HandBundle({{"..", "00000003"}}, "abc"), 18},
      {"name .", HandBundle({{".", "00000003"}}, "abc"), 18},
      {"absolute name", HandBundle({{"/tmp/nodrim-escape", "00000003"}}, "abc"), 18},
      {"name with a backslash", HandBundle({{"..\\escape", "00000003"}}, "abc"), 18},
      {"empty name", HandBundle({{"", "00000003"}}, "abc"), 18},
      {"name with a zero byte", HandBundle({{std::string("a\0b", 3), "00000003"}}, "abc"), 18},
      {"a bad second record after a good first",
       HandBundle({{"ok.txt", "00000001"}, {"../x", "00000002"}}, "abc"), 18},
      {"size past the end", HandBundle({{"ok.txt", "00000004"}}, "abc"), 18},
      {"sizes together past the end",
       HandBundle({{"ok.txt", "00000002"}, {"ok2.txt", "00000002"}}, "abc"), 18},
      {"size 4 GiB - 1", HandBundle({{"ok.txt", "ffffffff"}}, "abc"), 18},
      {"size not hexadecimal", HandBundle({{"ok.txt", "0000000x"}}, "abc"), 18},
      {"size of nine digits", HandBundle({{"ok.txt", "000000003"}}, "abc"), 18},
      {"a field missing", HandBundle({{"ok.txt", "00000003", 7}}, "abc"), 18},
      {"header length below its fields", HandBundle({{"ok.txt", "00000003"}}, "abc", "00000010"),
       18},
      {"header length zero", HandBundle({{"ok.txt", "00000003"}}, "abc", "00000000"), 18},
      {"header length -1", HandBundle({{"ok.txt", "00000003"}}, "abc", "ffffffff"), 18},
      {"header length beyond the message", HandBundle({{"ok.txt", "00000003"}}, "abc", "00001000"),
       18},
      {"header length equal to the message",
       HandBundle({{"ok.txt", "00000003"}}, "abc", "00000068"), 18},
      {"header ending inside a record", HandBundle({{"ok.txt", "00000003"}}, "abc", "00000030"),
       18},
      {"no header length", HandBundle({{"ok.txt", "00000003"}}, "abc", "|"), 18},
      {"magic but no number", "NodrimFiles:", 18},
      {"not a bundle", "MIAGCSqGSIb3DQEHAqCAMIACAQEx", 18},
  };
  engine_.CfgFileHeader = 1;
  // The destination is rebuilt for each row so that every row starts from an empty folder.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    fs::remove_all(parent);
    fs::create_directories(out);
    SetMessage(r.message);
    EXPECT_EQ(SaveTo(out), r.result);
    EXPECT_EQ(Message(), r.message);  // the message stays usable
    std::vector<std::string> written;
    // Walking the parent rather than out catches a name such as "../escape", which would land
    // beside out.
    for (const auto& e : fs::recursive_directory_iterator(parent)) {
      written.push_back(e.path().lexically_relative(parent).string());
    }
    if (r.result == 0) {
      EXPECT_EQ(written, (std::vector<std::string>{"out", "out/ok.txt"}));
      EXPECT_EQ(ReadFileText(out / "ok.txt"), "abc");
    } else {
      EXPECT_EQ(written, (std::vector<std::string>{"out"}));
    }
  }
  // An absolute name would have written here had it been accepted.
  EXPECT_FALSE(fs::exists("/tmp/nodrim-escape"));
}

TEST(ReplaceByte, EveryOccurrence) {
  std::string text("a\0b\0\0c", 6);
  // Adjacent zero bytes are each replaced; nothing outside the first 5 bytes changes.
  ReplaceByte(reinterpret_cast<BYTE*>(text.data()), 0, '|', 5);  // the last stays outside
  EXPECT_EQ(text, std::string("a|b||c", 6));
}

// A link planted under a member's name in the destination is replaced as a name when
// overwriting: the member lands in the folder; without overwriting the name is taken, so the
// bundle is refused and the link stays. The link's target stays as it was either way.
TEST_F(FileBundleTest, PlantedLinkIsReplacedNotFollowed) {
  const fs::path out = state_.root() / "dest";
  const fs::path elsewhere = state_.root() / "elsewhere.txt";
  engine_.CfgFileHeader = 1;
  // The same planted link is tested under replacing and under create-new.
  for (const SHORT to_file : {SHORT{vdOverwrite}, SHORT{0}}) {
    SCOPED_TRACE(to_file == vdOverwrite ? "overwrite" : "append");
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_TRUE(WriteFileBytes(elsewhere, "not to be touched"));
    // lstat does not follow links, so even a link whose target was missing would count as an
    // existing name when not overwriting.
    fs::create_symlink(elsewhere, out / "ok.txt");
    engine_.CfgToFile = to_file;
    SetMessage(HandBundle({{"ok.txt", "00000003"}}, "abc"));
    if (to_file == vdOverwrite) {
      ASSERT_EQ(SaveTo(out), 0);
      // %F names the entry's own type, so this shows that the link itself was replaced by a
      // regular file.
      EXPECT_EQ(ToolOutput({"stat", "-c", "%F", (out / "ok.txt").string()}), "regular file\n");
      EXPECT_EQ(ReadFileText(out / "ok.txt"), "abc");
    } else {
      EXPECT_EQ(SaveTo(out), 20);
      EXPECT_TRUE(fs::is_symlink(out / "ok.txt"));
    }
    // The target must be unchanged in both modes, since neither may write through the link.
    EXPECT_EQ(ReadFileText(elsewhere), "not to be touched");
  }
}

}  // namespace
