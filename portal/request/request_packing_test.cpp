// Packing a long request and the post body: archives unpacked by python's zipfile (an outside
// reader), the size rules, the missing or failing compression library, and the form encoding
// against a table.
#include "portal/request/request_packing.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/text/code_page.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/log/portal_log.h"
#include "portal/request/request_document.h"
#include "portal/request/testing/request_test_support.h"
#include "portal/text/Base64.h"
#include "portal/text/Unicode.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;

std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

// A plain document of `size` bytes with the comment's marker, its body made by `filler`.
std::string Document(std::size_t size, char (*filler)(std::size_t)) {
  // The two blanks after "ne" make room for "ano": ", komprimovano: ne " and ", komprimovano: ano"
  // are both 19 characters, so marking a document packed keeps its length.
  std::string text = "<!-- Tarvelo.DLL verze 3.0.1.47, ZIP DLL: ano, komprimovano: ne  -->\n";
  while (text.size() < size) text.push_back(filler(text.size()));
  // One byte is added per pass, and each filler call gets the current length as its index, so the
  // result is exactly `size` bytes once `size` exceeds the marker's length.
  return text;
}
// The row is 35 characters, so i % 35 never reaches the literal's terminating zero; the repeated
// rows deflate well.
char Compressible(std::size_t i) { return "<Radek cislo=\"1\">abc & def</Radek>\n"[i % 35]; }
char Incompressible(std::size_t i) {
  // A fixed seed gives the same bytes on each run; because the generator is static, it carries on
  // across calls instead of restarting for each document.
  static std::mt19937 random(7);
  (void)i;
  // 1 + r % 255 lies in 1 to 255, never zero; such bytes leave deflate nothing to remove.
  return static_cast<char>(1 + random() % 255);
}

// Unzip: what python's zipfile finds in `archive`: "<name> <method>\n" per entry, then the
// first entry's bytes.
std::string Unzip(const std::string& archive, const fs::path& work) {
  EXPECT_TRUE(testing_support::WriteFileBytes(work / "request.zip", archive));
  // testzip returns None only when every entry's stored CRC matches; the flush keeps the text
  // listing ahead of the entry bytes written after it to the binary buffer.
  const testing_support::ProcessResult unzip = testing_support::RunProcess(
      {"python3", "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1])\n"
       "assert z.testzip() is None\n"
       "for i in z.infolist(): sys.stdout.write('%s %d\\n' % (i.filename, i.compress_type))\n"
       "sys.stdout.flush()\n"
       "sys.stdout.buffer.write(z.read(z.infolist()[0]))\n",
       (work / "request.zip").string()});
  EXPECT_EQ(unzip.exit_code, 0) << unzip.err;
  return unzip.out;
}

class RequestPackingTest : public ::testing::Test {
 protected:
  // Without a loaded library, each test stops here, before any packing result is judged.
  void SetUp() override { ASSERT_TRUE(zip_.LoadDll()); }
  testing_support::ScopedUserState state_;
  TZipMaster zip_;
};

TEST_F(RequestPackingTest, ALongCompressibleRequestIsPackedIntoOneDeflatedEntry) {
  std::string request = Document(20 * 1024, Compressible);
  const std::string original = request;
  // PackRequest rewrites `request` in place with the text that is sent; the plain form comes back
  // in the result.
  const PackingResult result = PackRequest(zip_, request);
  ASSERT_TRUE(result.packed) << result.warning;
  EXPECT_TRUE(result.warning.empty());
  std::string marked = original;
  marked.replace(marked.find(", komprimovano: ne "), 19, ", komprimovano: ano");
  EXPECT_EQ(result.plain, marked) << "the plain form says it travels packed";
  EXPECT_EQ(request.find_first_of("\r\n"), std::string::npos) << "Base64 without line breaks";
  const std::string listing = Unzip(Base64Decode(request), state_.root());
  const std::size_t newline = listing.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string entry = listing.substr(0, newline);
  // 15 counts '~', eight characters, ".tmp", a blank and the method digit; substr(9) starts just
  // past the eight characters.
  EXPECT_EQ(entry.size(), 15u) << entry;  // "~XXXXXXXX.tmp 8"
  EXPECT_EQ(entry.front(), '~');
  EXPECT_EQ(entry.substr(9), ".tmp 8") << "one entry, deflated (method 8)";
  // The entry holds the marked form, not the original, so the archive carries the text that says
  // it is packed.
  EXPECT_EQ(listing.substr(newline + 1), marked);
}

TEST_F(RequestPackingTest, OnlyRequestsLongerThanTheThresholdArePacked) {
  struct Case {
    std::size_t size;
    bool packed;
  } cases[] = {{10240, false}, {10241, true}, {100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string request = Document(c.size, Compressible);
    const std::string original = request;
    EXPECT_EQ(PackRequest(zip_, request).packed, c.packed);
    if (!c.packed) {
      EXPECT_EQ(request, original) << "marker and bytes unchanged";
    }
  }
}

TEST_F(RequestPackingTest, AnArchiveThatIsNotShorterIsDropped) {
  std::string request = Document(20 * 1024, Incompressible);
  const std::string original = request;
  const PackingResult result = PackRequest(zip_, request);
  // An archive at least as long as the document is dropped, and that is not reported as a warning.
  EXPECT_FALSE(result.packed);
  EXPECT_TRUE(result.warning.empty());
  EXPECT_EQ(request, original) << "\", komprimovano: ne \" again";
}

TEST_F(RequestPackingTest, WithoutTheLibraryOrWithAFailingOneTheRequestStaysPlain) {
  TZipMaster missing;
  // No library path holds this soname, so LoadDll fails; its result is left unchecked because that
  // failure is the case under test.
  missing.DllName = "libtarvelo-no-such-zip.so.0";
  missing.LoadDll();
  std::string request = Document(20 * 1024, Compressible);
  const std::string original = request;
  PackingResult result = PackRequest(missing, request);
  EXPECT_FALSE(result.packed);
  EXPECT_TRUE(result.warning.empty()) << "the missing library was already warned about";
  EXPECT_EQ(request, original);

  // A library that loads but cannot make the archive: the component's error.
  TZipMaster wrong;
  // zlib loads by this bare soname but exports none of libzip's functions, so the archive cannot
  // be built and PackRequest reports its packing error.
  wrong.DllName = "libz.so.1";
  ASSERT_TRUE(wrong.LoadDll());
  // `request` is still the original after the first call, so the same text is tried again.
  result = PackRequest(wrong, request);
  EXPECT_FALSE(result.packed);
  EXPECT_EQ(result.warning, "error in packing");
  EXPECT_EQ(request, original);
}

TEST(RequestFormTest, FormEncoding) {
  struct Case {
    std::string in, out;
    const char* why;
  } cases[] = {
      {"AZaz09", "AZaz09", "letters and digits"},
      {"!$'()*-.@_", "!$'()*-.@_", "the safe punctuation"},
      {"a b", "a+b", "a blank"},
      {"+/=", "%2B%2F%3D", "Base64's own characters"},
      {"<&>\"\n\r\t", "%3C%26%3E%22%0A%0D%09", "markup and line ends"},
      {"~,;:?#%", "%7E%2C%3B%3A%3F%23%25", "other punctuation"},
      {"\xE8\xFF\x80", "%E8%FF%80", "upper-case digits for high bytes"},
      {std::string("ab\0cd", 5), "ab%00cd", "a byte 0 is encoded like any other, never an end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FormEncode(c.in), c.out);
  }
  // PostBody puts "request=" before the form-encoded text and, when told the text is packed, adds
  // the compression field, so the Base64 '=' padding comes out as %3D.
  EXPECT_EQ(PostBody("a b", false), "request=a+b");
  EXPECT_EQ(PostBody("QQ==", true), "request=QQ%3D%3D&request_compression=zip");
}

// Through the dialog: a filing whose request is long.
class RequestPackingFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::PalvexDouble::Register(50));
    file_ = state_.root() / "dlouhy.xml";
    std::string rows;
    // Each row is 33 to 35 bytes, so 1000 rows make about 34 KB, well past the packing threshold.
    for (int i = 0; i < 1000; ++i) {
      rows += "<Radek cislo=\"" + std::to_string(i) + "\">Hodnota</Radek>\n";
    }
    ASSERT_TRUE(testing_support::WriteFileBytes(file_, rows));
    fs::create_directories(LogFolder());
  }
  void Run(TfrmTVLDLL& form, bool zip_present) {
    testing::CallInputs inputs;
    inputs.data_in = platform::text::Utf8ToUtf16(file_.string());
    testing::Fill(inputs, form);
    // The name is set after Fill and before RunHidden, during which the dialog prepares and packs
    // the request, so its library load finds nothing.
    if (!zip_present) form.ZipMaster.DllName = "libtarvelo-no-such-zip.so.0";
    testing::RunHidden(form);
  }
  testing_support::ScopedUserState state_;
  fs::path file_;
};

TEST_F(RequestPackingFormTest, PackedRequestTravelsAsBase64AndDebugShowsThePlainForm) {
  TfrmTVLDLL form;
  Run(form, true);
  ASSERT_TRUE(testing::WentToTheWorker(form)) << Utf8(form.FChyba) << Utf8(form.FDataOut);
  EXPECT_TRUE(testing::PreparationWarnings(form).empty())
      << Utf8(testing::PreparationWarnings(form));
  const std::string plain = form.FXMLVyzvaBytes;
  EXPECT_NE(plain.find("<!-- Tarvelo.DLL verze 3.0.1.47, ZIP DLL: ano, komprimovano: ano -->\n"),
            std::string::npos);
  const std::string listing = Unzip(Base64Decode(form.FRequest), state_.root());
  EXPECT_EQ(listing.substr(listing.find('\n') + 1), plain) << "the archive holds the document";
  EXPECT_EQ(form.PostBody(), PostBody(form.FRequest, true));
  EXPECT_TRUE(form.PostBody().ends_with("&request_compression=zip"));
  // The log is written in the ANSI page, so it is converted to UTF-8 before the line is searched
  // for.
  EXPECT_NE(platform::text::AnsiToUtf8(testing_support::ReadFileText(LogFilePath()))
                .find("MAIN ::: Požadavek byl úspěšně zkomprimován"),
            std::string::npos);
}

TEST_F(RequestPackingFormTest, WithoutTheLibraryTheRequestGoesPlainWithTheWarning) {
  TfrmTVLDLL form;
  Run(form, false);
  ASSERT_TRUE(testing::WentToTheWorker(form)) << Utf8(form.FChyba) << Utf8(form.FDataOut);
  EXPECT_EQ(Utf8(testing::PreparationWarnings(form)),
            "Komprimační DLL knihovna není k dispozici.");
  // The request is longer than the threshold yet plain: without the library, nothing is packed.
  EXPECT_GT(form.FRequest.size(), kPackingThreshold);
  EXPECT_NE(form.FRequest.find(", ZIP DLL: ne, komprimovano: ne  -->\n"), std::string::npos);
  // An unpacked request is sent as the same bytes as its plain form.
  EXPECT_EQ(form.FXMLVyzvaBytes, form.FRequest);
  EXPECT_EQ(form.PostBody(), "request=" + FormEncode(form.FRequest));
}

}  // namespace
}  // namespace tarvelo
