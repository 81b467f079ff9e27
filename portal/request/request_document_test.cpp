// The request document: its escapes and rules one by one, and whole documents compared byte for
// byte with golden files written from the document's rules by testdata/make-golden-requests
// (not by this library), for every kind of call.
#include "portal/request/request_document.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "platform/text/code_page.h"
#include "portal/base/uMyFce.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/request/request_file.h"
#include "portal/request/testing/request_test_support.h"
#include "portal/text/Unicode.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing::CallInputs;
using testing::CallKind;

using testing_support::ReadFileText;

// Splits at every `separator` and keeps empty parts, so N separators always give N+1 parts:
// "a\t\tb" gives "a", "", "b", and a text ending in LF gives a last empty part, which ReadCases
// skips with the empty lines.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// The test data is written in UTF-8, while the call inputs and the software description are
// UTF-16.
std::u16string Wide(const std::string& utf8) { return platform::text::Utf8ToUtf16(utf8); }

// Each input goes through both escapes. The apostrophe row is the one where they differ: only the
// attribute escape writes &apos;.
TEST(RequestDocumentTest, Escapes) {
  struct Case {
    std::string in, attribute, text;
    const char* why;
  } cases[] = {
      {"a&b", "a&amp;b", "a&amp;b", "ampersand in both"},
      {"it's", "it&apos;s", "it's", "the apostrophe only in attributes"},
      {"<\"x\">", "&lt;&quot;x&quot;&gt;", "&lt;&quot;x&quot;&gt;", "angle brackets and quotes"},
      {"&amp;", "&amp;amp;", "&amp;amp;", "an entity is escaped again, not kept"},
      {"\xE8\t\r\n", "\xE8\t\r\n", "\xE8\t\r\n", "other bytes are copied"},
      {"", "", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(XmlEscapeAttribute(c.in), c.attribute);
    EXPECT_EQ(XmlEscapeText(c.in), c.text);
  }
}

// TAB, LF and CR count as text, and so do DEL and bytes 0x80 to 0xFF. Every other byte below the
// blank marks the content as binary.
TEST(RequestDocumentTest, BinaryRuleAndFileNames) {
  struct Case {
    std::string bytes;
    bool binary;
    const char* why;
  } cases[] = {
      {"text\t\r\n", false, "TAB, CR and LF are text"},
      {"\x80\xFF\xA0", false, "bytes 0x80 to 0xFF are text"},
      {"page\x0C", true, "a form feed"},
      {"\x0B", true, "a vertical tab"},
      {std::string("a\0b", 3), true, "a NUL byte"},
      {"\x1F", true, "the last control character"},
      {" ~\x7F", false, "blank, tilde and DEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsBinaryContent(c.bytes), c.binary);
  }
  // The drive form "C:a.xml" shows that the colon ends the path part just as a slash does.
  EXPECT_EQ(FileNameOfPath("C:\\data\\a.xml"), "a.xml");
  EXPECT_EQ(FileNameOfPath("C:a.xml"), "a.xml");
  EXPECT_EQ(FileNameOfPath("/tmp/x/b.txt"), "b.txt");
  EXPECT_EQ(FileNameOfPath("plain"), "plain");
}

// 100 bytes make 34 groups of 3, so 136 Base64 characters. With the leading "<" and a single LF,
// that is 138. The LF sits at 1 + 76 = 77.
TEST(RequestDocumentTest, Base64LinesOf76) {
  std::string out = "<";
  AppendBase64Lines76(std::string(100, 'x'), out);
  ASSERT_EQ(out.size(), 1u + 136 + 1);
  EXPECT_EQ(out.find('\n'), 77u) << "76 characters, then one LF";
  EXPECT_EQ(out.rfind('\n'), 77u) << "one LF only";
  out.clear();
  // 57 bytes are 19 groups, so 76 characters: one full line with no LF after it.
  AppendBase64Lines76(std::string(57, 'x'), out);
  EXPECT_EQ(out.size(), 76u) << "exactly one line has no LF";
  out.clear();
  AppendBase64Lines76("", out);
  EXPECT_TRUE(out.empty());
}

// Files longer than one reading piece come out as if they were escaped or encoded whole: the
// pieces join without a seam (no lost or doubled byte, no broken Base64 line).
TEST(RequestDocumentTest, FilesReadInPiecesGiveTheWholeFilesElement) {
  const testing_support::ScratchFolder dir("request_pieces-");
  std::string text;
  while (text.size() < 2 * RequestFile::kPieceSize + 1000) text += "a<b & \"c\" \xE8\n";
  std::string binary = text;
  // A single 0x01 in the second piece makes the whole file binary. The choice of format must
  // therefore come from all pieces, not the first.
  binary[RequestFile::kPieceSize + 5] = '\x01';
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t size;
  } cases[] = {
      {"text.txt", text, text.size()},
      {"binary.bin", binary, binary.size()},
      {"whole.bin", binary, 2 * RequestFile::kPieceSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    ASSERT_TRUE(testing_support::WriteFileBytes(path, std::string_view(c.bytes).substr(0, c.size)));
    const std::string bytes = c.bytes.substr(0, c.size);
    std::string expected;
    // The expected element escapes or encodes the whole content in one go; the document must match
    // it with no seam.
    if (IsBinaryContent(bytes)) {
      expected = std::string("<Soubor Jmeno=\"") + c.name + "\" Format=\"BASE64\">";
      AppendBase64Lines76(bytes, expected);
    } else {
      expected = std::string("<Soubor Jmeno=\"") + c.name + "\" Format=\"TEXT\">" +
                 XmlEscapeText(bytes);
    }
    expected += "</Soubor>\n</Data>";
    const std::vector<std::string> items = {path.string()};
    RequestFacts facts;
    facts.service = u"VYU";
    facts.items = &items;
    facts.time_stamp = "01.02.2026 10:00:00";
    std::string out;
    AppendDataText(facts, out);
    // Only the part from the file element to the end is compared, which leaves out the head and
    // the login statement with its stamp.
    const std::size_t from = out.find("<Soubor ");
    ASSERT_NE(from, std::string::npos);
    EXPECT_TRUE(out.compare(from, std::string::npos, expected) == 0);
    EXPECT_GE(out.capacity() - out.size(), 1000u) << "room kept for the signature and the end";
  }
}

// A name the call's check found a regular file, and which is something else by the time the
// request reads it, fails at once instead of waiting on a FIFO's writer or reading a device
// without end.
TEST(RequestDocumentTest, NameThatIsNoLongerARegularFileFailsAtOnce) {
  const testing_support::ScratchFolder dir("request_not_regular-");
  // A FIFO with no writer would block an ordinary open for reading. The test needs the document to
  // refuse it instead.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir.path() / "folder");
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"a FIFO without a writer", dir / "fifo"},
      {"a folder", dir / "folder"},
      {"a character device", "/dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> items = {c.path};
    RequestFacts facts;
    facts.service = u"VYU";
    facts.items = &items;
    facts.time_stamp = "01.02.2026 10:00:00";
    std::string out;
    // The five-second bound tells an immediate failure apart from a wait on the FIFO or an endless
    // read of /dev/zero.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(AppendDataText(facts, out), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  }
}

TEST(RequestDocumentTest, TimeStampIsLocalTime) {
  // TZ is kept and restored afterwards, so the zone set here does not leak into other tests in the
  // same process.
  const char* previous = std::getenv("TZ");
  const std::string kept = previous != nullptr ? previous : "";
  ::setenv("TZ", "Europe/Prague", 1);
  ::tzset();
  // 13:05:09 UTC is 14:05:09 under the winter offset of one hour; the July stamp shows the summer
  // offset of two hours.
  EXPECT_EQ(LocalTimeStamp(1391432709), "03.02.2014 14:05:09") << "13:05:09 UTC, winter";
  EXPECT_EQ(LocalTimeStamp(1404392709), "03.07.2014 15:05:09") << "summer time";
  if (previous != nullptr) {
    ::setenv("TZ", kept.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// One row of testdata/cases.tsv.
struct GoldenCase {
  std::string name;
  CallInputs inputs;
  std::vector<std::pair<std::string, std::string>> files;  // input, name to give it
};

// Every line needs exactly ten tab-separated fields, and a line starting with '#' is skipped. A
// mode other than the three named ones is taken as a mailbox call.
std::vector<GoldenCase> ReadCases(const fs::path& folder) {
  std::vector<GoldenCase> cases;
  for (const std::string& line : SplitOn(ReadFileText(folder / "cases.tsv"), '\n')) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitOn(line, '\t');
    if (f.size() != 10) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    GoldenCase c;
    c.name = f[0];
    const std::string& mode = f[1];
    c.inputs.kind = mode == "run"        ? CallKind::kRun
                    : mode == "sms_run"  ? CallKind::kSmsRun
                    : mode == "sms_auth" ? CallKind::kSmsAuth
                                         : CallKind::kMailbox;
    c.inputs.zp = Wide(f[2]);
    c.inputs.service = Wide(f[3]);
    if (!f[4].empty()) {
      // Field 4 holds "source/name" pairs joined by '|'. A pair with no '/' gets find's npos, and
      // npos + 1 wraps to 0, so the source and the name are both the whole pair.
      for (const std::string& pair : SplitOn(f[4], '|')) {
        const std::size_t slash = pair.find('/');
        c.files.emplace_back(pair.substr(0, slash), pair.substr(slash + 1));
      }
    }
    c.inputs.operation = Wide(f[5]);
    c.inputs.data_in = Wide(f[6]);
    c.inputs.login = Wide(f[7]);
    c.inputs.password = Wide(f[8]);
    c.inputs.sms_code = Wide(f[9]);
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(RequestDocumentGoldenTest, EveryKindOfCallGivesTheDocumentOfTheRules) {
  testing_support::ScopedUserState state;
  // The double is registered once, but its state is reset before every case, so each case's
  // signing log and last message are its own.
  ASSERT_TRUE(testing::PalvexDouble::Register(50));
  const fs::path data =
      testing_support::SourceDir() / "portal" / "request" / "testing" / "testdata";
  const std::string software_lines = ReadFileText(data / "software.tsv");
  const std::vector<std::string> software =
      SplitOn(software_lines.substr(0, software_lines.find('\n')), '\t');
  ASSERT_EQ(software.size(), 4u);
  const std::vector<GoldenCase> cases = ReadCases(data);
  // The lower bound catches a table that was emptied or cut short and would otherwise pass with
  // nothing checked.
  ASSERT_GE(cases.size(), 18u);
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    CallInputs inputs = c.inputs;
    // The files get the names the case gives them, in a folder of their own.
    const fs::path folder = state.root() / c.name;
    fs::create_directories(folder);
    for (const auto& [source, name] : c.files) {
      fs::copy_file(data / "inputs" / source, folder / name);
      // The copied paths are joined with '|' after any data the table itself gives.
      if (!inputs.data_in.empty()) inputs.data_in += u"|";
      inputs.data_in += Wide((folder / name).string());
    }
    TfrmTVLDLL form;
    testing::Fill(inputs, form);
    form.FSWInfo = {Wide(software[0]), Wide(software[1]), Wide(software[2]), Wide(software[3])};
    testing::PalvexDouble::Reset(50);
    testing::RunHidden(form);

    EXPECT_TRUE(testing::WentToTheWorker(form)) << platform::text::Utf16ToUtf8(form.FChyba);
    bool stamped = false;
    // The stamp is the local time of the run, so it is masked before the comparison with the
    // golden file; `stamped` reports whether one was found.
    const std::string request = testing::MaskStamp(form.FRequest, &stamped);
    EXPECT_TRUE(stamped) << form.FRequest.substr(0, 600);
    const std::string expected = ReadFileText(data / "requests" / (c.name + ".xml"));
    EXPECT_EQ(request, expected);
    // The debug copy must equal the request byte for byte.
    EXPECT_EQ(form.FXMLVyzvaBytes, form.FRequest)
        << "Debug_XML_vyzva is the plain request widened";
    // A signed call must hand the module exactly the Data text as it is sent. An SMS call must
    // leave the signing log empty.
    if (!form.FSMS) {
      EXPECT_EQ(testing::PalvexDouble::LastMessage(50), testing::DataSpan(form.FRequest))
          << "the module signs exactly the Data text as it goes on the wire";
    } else {
      EXPECT_EQ(testing::PalvexDouble::SignLog(50), "") << "an SMS exchange is not signed";
    }
  }
}

}  // namespace
}  // namespace tarvelo
