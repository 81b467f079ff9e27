// Saving the last message as a caller meets it through the exported function and through
// IPalvex: a failed save leaves its number and text as the last error, a save that works
// clears what an earlier call left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "crypto/com/ipalvex.h"
#include "platform/com/bstr.h"
#include "platform/text/code_page.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kNoErrorText[] = u"Akce proběhla bez chyb.";

// LastError: the engine's last error as a caller reads it, number and text.
struct LastError {
  LONG number = -1;
  std::u16string text;
};

class LastMessageSaveAs : public crypto_module_testing::ModuleExportsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(CreatePalvex());
  }

  static platform::Bstr Path(const fs::path& path) {
    return platform::Bstr::from_utf8(path.string());
  }

  // ExportError / ComError: the last error read through each door.
  LastError ExportError() {
    LastError error;
    error.number = Fn<LONG()>("GetLastErrorNumberW")();
    platform::Bstr text;
    EXPECT_EQ(Fn<LONG(BSTR*)>("GetLastErrorStrW")(text.out()), error.number);
    if (!text.is_null()) error.text.assign(text.get(), SysStringLen(text.get()));
    return error;
  }
  LastError ComError() {
    LastError error;
    EXPECT_EQ(palvex_->get_LastErrorNumber(&error.number), S_OK);
    platform::Bstr text;
    EXPECT_EQ(palvex_->get_LastErrorStr(text.out()), S_OK);
    if (!text.is_null()) error.text.assign(text.get(), SysStringLen(text.get()));
    return error;
  }

  // LeaveAnError: a refused setting, so that a save which clears the record is seen to.
  void LeaveAnError() {
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgSignatureHashAlgorithmNumberW")(99), 42);
  }

  // MakePlainMessage / MakeBundleMessage: a last message of text, or a bundle of one file.
  void MakePlainMessage() {
    platform::Bstr message(u"plain text");
    platform::Bstr encoded;
    ASSERT_EQ(Fn<LONG(BSTR, BSTR*)>("EncodeW")(message.get(), encoded.out()), 0);
  }
  void MakeBundleMessage() {
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "inner.txt", "bundled content"));
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgFileHeaderW")(1), 0);
    platform::Bstr encoded;
    ASSERT_EQ(Fn<LONG(BSTR, BSTR*)>("EncodeFileW")(Path(work_ / "inner.txt").get(),
                                                   encoded.out()),
              0);
  }
};

TEST_F(LastMessageSaveAs, AFailedSaveIsTheLastErrorThroughBothDoors) {
  const fs::path missing = work_ / "missing";
  struct Row {
    const char* why;
    bool bundle;       // the last message is a one-file bundle made with CfgFileHeader 1
    SHORT file_header;  // CfgFileHeader when saving
    fs::path destination;
    bool empty_destination;
    LONG expected;
    const char16_t* text;  // its Czech text
  } rows[] = {
      // A file in a folder that is not there cannot be created.
      {"a plain message into a missing folder", false, 0, missing / "out.txt", false, 20,
       u"Nebylo možné vytvořit soubor."},
      // No destination at all.
      {"an empty destination", false, 0, {}, true, 19,
       u"Nebylo předáno umístění souborů."},
      // Unpacking asks for a bundle; a message of plain text holds no header.
      {"CfgFileHeader 1 over a message that is no bundle", false, 1, work_ / "unpacked", false,
       18, u"Nebyla nalezena hlavička souborů Kryptografického modulu Vardec."},
      // The bundle's file cannot be created in a folder that is not there.
      {"a bundle unpacked into a missing folder", true, 1, missing, false, 20,
       u"Nebylo možné vytvořit soubor."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::u16string expected_text = row.text;
    if (row.bundle) {
      MakeBundleMessage();
    } else {
      ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgFileHeaderW")(0), 0);
      MakePlainMessage();
    }
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgFileHeaderW")(row.file_header), 0);
    const platform::Bstr destination =
        row.empty_destination ? platform::Bstr(u"") : Path(row.destination);

    EXPECT_EQ(Fn<LONG(BSTR)>("LastMessageSaveAsW")(destination.get()), row.expected);
    LastError seen = ExportError();
    EXPECT_EQ(seen.number, row.expected);
    EXPECT_EQ(seen.text, expected_text);
    EXPECT_EQ(ComError().number, row.expected);

    // The same through the interface, after a success that cleared the record.
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgFileHeaderW")(row.file_header), 0);
    INT result = -1;
    EXPECT_EQ(palvex_->LastMessageSaveAs(destination.get(), &result), S_OK);
    EXPECT_EQ(result, row.expected);
    seen = ComError();
    EXPECT_EQ(seen.number, row.expected);
    EXPECT_EQ(seen.text, expected_text);
    EXPECT_EQ(ExportError().number, row.expected);

    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(work_ / "unpacked"));
  }
}

TEST_F(LastMessageSaveAs, ASaveThatWorksClearsTheLastError) {
  // A plain message written to a file, through each door.
  MakePlainMessage();
  LeaveAnError();
  EXPECT_EQ(Fn<LONG(BSTR)>("LastMessageSaveAsW")(Path(work_ / "by-export.txt").get()), 0);
  EXPECT_EQ(ExportError().number, 0);
  EXPECT_EQ(ExportError().text, kNoErrorText);
  EXPECT_EQ(testing_support::ReadFileText(work_ / "by-export.txt"), "plain text");
  LeaveAnError();
  INT result = -1;
  EXPECT_EQ(palvex_->LastMessageSaveAs(Path(work_ / "by-com.txt").get(), &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ComError().number, 0);
  EXPECT_EQ(ComError().text, kNoErrorText);
  EXPECT_EQ(testing_support::ReadFileText(work_ / "by-com.txt"), "plain text");

  // A bundle unpacked into a folder that is there.
  MakeBundleMessage();
  const fs::path folder = work_ / "unpacked";
  fs::create_directories(folder);
  LeaveAnError();
  EXPECT_EQ(palvex_->LastMessageSaveAs(Path(folder).get(), &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ExportError().number, 0);
  EXPECT_EQ(testing_support::ReadFileText(folder / "inner.txt"), "bundled content");
}

// A bundle unpacked without vdOverwrite into a folder that holds a file of one of its names is
// refused with 20 before anything is written: that file keeps its bytes and the other member
// is not made. With vdOverwrite both are written.
TEST_F(LastMessageSaveAs, ABundleIsNotUnpackedOverAFileOfItsNames) {
  ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "first.txt", "first member"));
  ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "second.txt", "second member"));
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgFileHeaderW")(1), 0);
  platform::Bstr encoded;
  const platform::Bstr list = platform::Bstr::from_utf8((work_ / "first.txt").string() + "|" +
                                                        (work_ / "second.txt").string());
  ASSERT_EQ(Fn<LONG(BSTR, BSTR*)>("EncodeFileW")(list.get(), encoded.out()), 0);
  const fs::path folder = work_ / "unpacked";
  fs::create_directories(folder);
  ASSERT_TRUE(testing_support::WriteFileBytes(folder / "second.txt", "EXISTING"));
  for (const SHORT to_file : {SHORT{0}, SHORT{1}, SHORT{2}}) {  // none asks to overwrite
    SCOPED_TRACE(to_file);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(to_file), 0);
    EXPECT_EQ(Fn<LONG(BSTR)>("LastMessageSaveAsW")(Path(folder).get()), 20);
    EXPECT_EQ(ExportError().number, 20);
    EXPECT_EQ(testing_support::ReadFileText(folder / "second.txt"), "EXISTING");
    EXPECT_FALSE(fs::exists(folder / "first.txt"));
  }
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(4), 0);
  EXPECT_EQ(Fn<LONG(BSTR)>("LastMessageSaveAsW")(Path(folder).get()), 0);
  EXPECT_EQ(testing_support::ReadFileText(folder / "first.txt"), "first member");
  EXPECT_EQ(testing_support::ReadFileText(folder / "second.txt"), "second member");
}

}  // namespace
