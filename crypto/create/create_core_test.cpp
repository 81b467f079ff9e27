// The create core's result forms (armour, separate files, output files) and the confirmation
// dialog answered by the scripted responder; signatures checked with the openssl tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "crypto/certs/default_certs.h"
#include "crypto/create/create_core.h"
#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/create/sign_dialog.h"
#include "crypto/engine/vd_action.h"
#include "platform/text/code_page.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace create_sign_test {
namespace {

using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

// Adds two helpers to the engine fixture: a check of a signed message with the openssl tool, and
// the UTF-16 form of a path that Run takes as input or as its list of output paths.
class CoreTest : public EngineTest {
 protected:
  // VerifyAttached: the content of an attached signature as openssl verifies it, or "<failed>".
  std::string VerifyAttached(const std::string& der, const std::string& detached = "") {
    // The message goes to a file because openssl reads it from disk; -binary keeps the content's
    // bytes exactly as signed, with no line-ending translation.
    EXPECT_TRUE(WriteFileBytes(dir_ / "m.der", der));
    std::vector<std::string> args{"cms", "-verify", "-binary", "-inform", "DER", "-in",
                                  (dir_ / "m.der").string(), "-CAfile",
                                  Pki("ca-chain.pem").string(), "-out", (dir_ / "o.bin").string()};
    // A detached signature carries no content, so the bytes it must match are passed with
    // -content; an attached one needs none.
    if (!detached.empty()) {
      EXPECT_TRUE(WriteFileBytes(dir_ / "d.bin", detached));
      args.insert(args.end(), {"-content", (dir_ / "d.bin").string()});
    }
    int status = -1;
    Openssl(args, &status);
    // A nonzero status gives "<failed>", so a file left in place by an earlier check is never
    // returned for a failed one.
    return status == 0 ? ReadFileText(dir_ / "o.bin") : "<failed>";
  }
  // The path's narrow string is read as UTF-8 before widening.
  static std::u16string U(const std::filesystem::path& p) {
    return platform::text::Utf8ToUtf16(p.string());
  }
};

TEST_F(CoreTest, ArmourLabelsAndUtf8DetachedText) {
  AddToMy("sign");
  engine_->CfgFileSeparator = vdResultSeparator;
  std::u16string out;
  ASSERT_EQ(Run(vdEncode, u"abc", &out), 0);
  // "abc" is three bytes, exactly one Base64 group, so the body is the single line YWJj ended by
  // CR LF.
  EXPECT_EQ(out, u"-----BEGIN BASE64-----\r\nYWJj\r\n-----END BASE64-----\r\n");

  engine_->CfgCodePageNumber = 5;
  ASSERT_EQ(Run(vdSign | vdDetached, u"žluťoučký", &out), 0);
  ASSERT_EQ(out.rfind(u"-----BEGIN PKCS7-----\r\n", 0), 0u);
  // 21 is the length of the END label with its CR LF, so a shorter result fails here instead of in
  // the substr below.
  ASSERT_GE(out.size(), 21u);
  EXPECT_EQ(out.substr(out.size() - 21), u"-----END PKCS7-----\r\n");
  EXPECT_EQ(out.find(u'\0'), std::u16string::npos);
  // Lines of 72 characters between the labels.
  std::u16string body = out.substr(23, out.size() - 23 - 21);
  for (size_t at = 0; at < body.size();) {
    const size_t end = body.find(u"\r\n", at);
    ASSERT_NE(end, std::u16string::npos);
    // Every line but the last must be exactly 72 characters; the last may be shorter.
    if (end + 2 < body.size()) {
      EXPECT_EQ(end - at, 72u);
    }
    at = end + 2;
  }
  // Verification against any other byte string must fail, so the signature binds the exact content
  // bytes.
  EXPECT_EQ(VerifyAttached(Unbase64(out), "\xC5\xBEluto\xC5\xA5" "ou\xC4\x8Dk\xC3\xBD"),
            "<failed>");  // the UTF-8 of another text does not verify...
  EXPECT_EQ(VerifyAttached(Unbase64(out), platform::text::Utf16ToUtf8(u"žluťoučký")),
            platform::text::Utf16ToUtf8(u"žluťoučký"));  // ...its own does
}

TEST_F(CoreTest, SeparateFilesGiveOneMessageEachAndRunOutOfOutputPaths) {
  AddToMy("sign");
  std::string list;
  for (int i = 0; i < 3; ++i) {
    const auto path = dir_ / ("in" + std::to_string(i) + ".txt");
    EXPECT_TRUE(WriteFileBytes(path, "file number " + std::to_string(i)));
    // The input paths are joined with "|", with no separator before the first.
    list.append(i ? "|" : "").append(path.string());
  }
  engine_->CfgFileSeparator = vdSeparateFileProcessing | vdResultSeparator;
  std::u16string out;
  ASSERT_EQ(Run(vdSign | vdFile, platform::text::Utf8ToUtf16(list), &out), 0);
  std::vector<std::u16string> blocks;
  for (size_t at = out.find(u"-----BEGIN PKCS7-----"); at != std::u16string::npos;
       at = out.find(u"-----BEGIN PKCS7-----", at + 1)) {
    const size_t end = out.find(u"-----END PKCS7-----\r\n", at);
    ASSERT_NE(end, std::u16string::npos);
    // end + 21 takes in the END label and its CR LF, so each block decodes to one whole message.
    blocks.push_back(out.substr(at, end + 21 - at));
  }
  ASSERT_EQ(blocks.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(VerifyAttached(Unbase64(blocks[i])), "file number " + std::to_string(i));

  // Two output paths for three files: two files written, then 14.
  engine_->CfgFileSeparator = vdSeparateFileProcessing;
  std::u16string paths = U(dir_ / "o1.p7") + u"|" + U(dir_ / "o2.p7");
  // With separate-file processing each result goes to its own path; after the second file is
  // written the list has no third path, so the operation ends with 14, while the two committed
  // files stay.
  EXPECT_EQ(Run(vdSign | vdFile | vdToFileAction, platform::text::Utf8ToUtf16(list), &paths), 14);
  // Without vdResultSeparator the files hold bare Base64 text, which is decoded before it is
  // verified.
  EXPECT_EQ(VerifyAttached(Unbase64(platform::text::Utf8ToUtf16(ReadFileText(dir_ / "o1.p7")))),
            "file number 0");
  EXPECT_EQ(VerifyAttached(Unbase64(platform::text::Utf8ToUtf16(ReadFileText(dir_ / "o2.p7")))),
            "file number 1");
}

TEST_F(CoreTest, OutputFilesAreAppendedOrReplacedAndTextHasNoZero) {
  struct Case {
    const char* name;
    SHORT to_file;
    std::string expected;  // after two writes of "abc"
  } cases[] = {
      {"append", 0, "YWJj\r\nYWJj\r\n"},
      {"overwrite", vdOverwrite, "YWJj\r\n"},
      {"DER flag leaves Base64 encoding as text", vdFileDer, "YWJj\r\nYWJj\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->CfgToFile = c.to_file;
    const auto path = dir_ / (std::string(c.name) + ".txt");
    std::u16string paths = U(path);
    ASSERT_EQ(Run(vdEncode | vdToFileAction, u"abc", &paths), 0);
    ASSERT_EQ(Run(vdEncode | vdToFileAction, u"abc", &paths), 0);
    EXPECT_EQ(ReadFileText(path), c.expected);
  }
  std::u16string empty;
  // An empty path list is refused with 19 when the paths are set, before any input is read.
  EXPECT_EQ(Run(vdEncode | vdToFileAction, u"abc", &empty), 19);
}

// Files to a Base64 text file are encoded in pieces as they are read: the text must be the
// base64 tool's in 72-character lines ended by CR LF, whatever the size against a line and a
// piece, in armour when asked, and appended or replaced as the output options say.
TEST_F(CoreTest, FilesToABase64FileAreTheToolsTextInLines) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;  // the input files, in one text
    SHORT separator;
    SHORT to_file;
    int writes;  // operations made on the same output
  } cases[] = {
      {"one byte", {1}, 0, vdOverwrite, 1},
      {"one whole line", {54}, 0, vdOverwrite, 1},
      {"a line and a byte", {55}, 0, vdOverwrite, 1},
      {"past one piece of whole lines", {54 * 16384 + 10}, 0, vdOverwrite, 1},
      {"two files read one after the other", {7, 100}, 0, vdOverwrite, 1},
      {"in armour", {200}, vdResultSeparator, vdOverwrite, 1},
      {"appended twice", {60}, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine_->CfgFileSeparator = c.separator;
    engine_->CfgToFile = c.to_file;
    std::string list;
    std::string content;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      std::string bytes(c.sizes[i], '\0');
      // Varied bytes, shifted by i so that no two files are alike.
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 13 + i);
      const auto path = dir_ / std::string("b").append(std::to_string(i)).append(".bin");
      EXPECT_TRUE(WriteFileBytes(path, bytes));
      content += bytes;
      list.append(i ? "|" : "").append(path.string());
    }
    EXPECT_TRUE(WriteFileBytes(dir_ / "all.bin", content));
    const testing_support::ProcessResult lines =
        testing_support::RunProcess({"base64", "-w", "72", (dir_ / "all.bin").string()});
    ASSERT_TRUE(lines.ok()) << lines.err;
    std::string expected;
    // The tool ends its lines with LF alone; the writer's lines end with CR LF, so each LF gets a
    // CR before it.
    for (char ch : lines.out) {
      if (ch == '\n') expected += '\r';
      expected += ch;
    }
    if (c.separator)
      expected = "-----BEGIN BASE64-----\r\n" + expected + "-----END BASE64-----\r\n";
    const auto out = dir_ / "text.b64";
    // The output is removed first, so the appending case starts from an empty file.
    std::filesystem::remove(out);
    std::string want;
    for (int w = 0; w < c.writes; ++w) {
      std::u16string paths = U(out);
      ASSERT_EQ(Run(vdEncode | vdFile | vdToFileAction, platform::text::Utf8ToUtf16(list), &paths),
                0);
      want += expected;
    }
    EXPECT_TRUE(ReadFileText(out) == want);
    // The files' data stays the last message.
    ASSERT_NE(engine_->lastMessage, nullptr);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                            engine_->lastMessageLength) == content);
  }
}

TEST_F(CoreTest, ConfirmationDialogShowsTheOperationAndMapsItsButtons) {
  const CertContextRef sign = AddToMy("sign");
  // The confirmation dialog is shown, and the scripted responder gives its answer.
  engine_->CfgWarningDlg = vdShowWarningDlg | vdHideNoActions;
  engine_->CfgSignatureHashAlgorithmNumber = 4;
  struct Case {
    INT_PTR answer;
    LONG expected;
  } cases[] = {
      {IDYES, 0},     // Yes: the message is signed
      {IDNO, 11},     // No
      {IDCANCEL, 12}, // Cancel, Escape or the close box
      {0, 10},                      // no dialog could be shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    platform::ui::ScriptedDialogs dialogs;
    dialogs.QueueResult(c.answer);
    std::u16string out;
    EXPECT_EQ(Run(vdSign, u"abc", &out, 0), c.expected);
    const auto requests = dialogs.Requests();
    // Exactly one dialog is shown for each run, whatever the answer.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, vardec::kSignDialog);
    const auto& content = std::any_cast<const vardec::SignDialogContent&>(requests[0].details);
    EXPECT_EQ(content.title, u"Upozornění");
    EXPECT_EQ(content.messageLabel, u"Zprávu:");
    EXPECT_EQ(content.preview, u"abc");
    EXPECT_EQ(content.hashLabel, u"s SHA-1 miniaturou:");
    // The hash text is the SHA-1 digest of "abc", in groups of four hex digits.
    EXPECT_EQ(content.hashText, u"A999 3E36 4706 816A BA3E 2571 7850 C26C 9CD0 D89D");
    EXPECT_EQ(content.certs[0].line, u"Podepíšete certifikátem:");
    EXPECT_TRUE(content.certs[0].used);
    EXPECT_TRUE(content.certs[0].canChange);
    EXPECT_NE(content.certs[0].identification.find(u"Jan Novák"), std::u16string::npos);
    EXPECT_EQ(content.certs[1].line, u"");
    EXPECT_EQ(content.certs[2].line, u"");
    // A result string is made only when the operation succeeded.
    EXPECT_EQ(out.empty(), c.expected != 0);
  }
}

TEST_F(CoreTest, ConfirmationLabelsComeInTheDialogsLanguage) {
  AddToMy("sign");
  engine_->CfgWarningDlg = vdShowWarningDlg;
  const auto a = dir_ / "a.txt";
  const auto b = dir_ / "b.txt";
  EXPECT_TRUE(WriteFileBytes(a, "a"));
  EXPECT_TRUE(WriteFileBytes(b, "b"));
  // One path and two paths give the singular and the plural label.
  const std::u16string one = U(a), two = U(a) + u"|" + U(b);
  struct Case {
    SHORT language;
    DWORD flags;
    std::u16string input;
    std::u16string label;
    std::u16string type_label;  // of the file list's tip lines
  } cases[] = {
      {0, vdSign, u"abc", u"Zprávu:", u""},
      {0, vdSign | vdFile, one, u"Soubor:", u"Typ"},
      {0, vdSign | vdFile, two, u"Soubory:", u"Typ"},
      {1, vdSign | vdFile, two, u"Súbory:", u"Typ"},
      {2, vdSign, u"abc", u"The message:", u""},
      {2, vdSign | vdFile, one, u"File:", u"Type"},
      {2, vdSign | vdFile, two, u"Files:", u"Type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::text::Utf16ToUtf8(c.label));
    engine_->CfgLanguageNumber = c.language;
    platform::ui::ScriptedDialogs dialogs;
    dialogs.QueueResult(IDCANCEL);
    std::u16string out;
    // Cancel ends every case with 12 before anything is signed.
    EXPECT_EQ(Run(c.flags, c.input, &out), 12);
    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& content = std::any_cast<const vardec::SignDialogContent&>(requests[0].details);
    EXPECT_EQ(content.messageLabel, c.label);
    EXPECT_EQ(content.typeLabel, c.type_label);
    for (const vardec::FileListRow& row : content.files) {
      // The type line goes in after the name line.
      const std::u16string tip = row.TipWithType(c.type_label, u"T");
      // The tip's first line break must open the type line, so the type comes right after the name
      // line.
      EXPECT_EQ(tip.find(u"\n" + c.type_label + u": T\n"), tip.find(u'\n'));
    }
  }
  engine_->CfgLanguageNumber = 0;
}

TEST_F(CoreTest, DialogFileListRowsAndSizeTexts) {
  const auto a = dir_ / "a.bin";
  EXPECT_TRUE(WriteFileBytes(a, std::string(1536, 'x')));
  std::vector<vardec::FileListRow> rows;
  // The paths are separated by a line break here; the same file twice gives two rows.
  ASSERT_TRUE(vardec::FileListRows(a.string() + "\n" + a.string(), 0, &rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, U(a));
  EXPECT_NE(rows[0].tip.find(u"Název: a.bin"), std::u16string::npos);
  // 1536 bytes are 1.5 × 1024, shown with two decimals and a comma in language 0.
  EXPECT_NE(rows[0].tip.find(u"Velikost: 1,50 kB"), std::u16string::npos);
  EXPECT_NE(rows[0].tip.find(u"Změněno: "), std::u16string::npos);
  // A path that cannot be read fails the whole list.
  EXPECT_FALSE(vardec::FileListRows((dir_ / "missing").string(), 0, &rows));
  struct Case {
    std::uint64_t size;
    SHORT language;
    std::u16string text;
  } cases[] = {
      {1023, 0, u"1023 bajtů"},
      {1536, 0, u"1,50 kB"},
      {1536, 2, u"1.50 kB"},      // English keeps the point
      {3u << 20, 0, u"3,00 MB"},
      {5ull << 30, 2, u"5.00 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(vardec::FileSizeText(c.size, c.language), c.text);
  }
}

TEST_F(CoreTest, CertificatePreparationWithoutDialogs) {
  std::u16string out;
  // No certificate in "MY".
  EXPECT_EQ(Run(vdSign, u"x", &out), 3018);
  // Several certificates, a default for slot 0 only.
  const CertContextRef sign = AddToMy("sign");
  AddToMy("revoked");
  engine_->signatureSlots.resize(2);
  ASSERT_EQ(vardec::certs::SaveDefaultCert(*engine_, sign, 1, 0), 0);
  // The second slot has no default certificate among several, so preparation stops with 3024.
  EXPECT_EQ(Run(vdSign, u"x", &out), 3024);
  // Reuse without a certificate that the user may not change.
  engine_->signatureSlots.resize(1);
  // With vdUseLastCerts the slot's missing certificate is not replaced by a lookup, so reuse fails
  // with 3015.
  engine_->signatureSlots[0].signingCert.reset();
  EXPECT_EQ(Run(vdSign | vdUseLastCerts, u"x", &out), 3015);
  // An empty input fails before any certificate is looked at.
  EXPECT_EQ(Run(vdSign | vdUseLastCerts, u"", &out), 30);
}

}  // namespace
}  // namespace create_sign_test

namespace create_sign_test {
namespace {

// A handler a later side would register: it answers with a fixed text and information number.
LONG FakeTimeStampFlow(CCryptoContext&, vardec::CreateStep& step) {
  static constexpr char kToken[] = "token";
  // sizeof counts the terminating zero, which a text result keeps until delivery drops it; the
  // result string is therefore "token".
  step.result.assign(kToken, kToken + sizeof kToken);  // text with its terminating zero
  // step.info is passed to the error record, where GetInfo reads it back below.
  step.info = 7;
  return 0;
}

TEST_F(CoreTest, OperationsAreFoundInTheTableThatLaterSidesExtend) {
  std::u16string out;
  // Nothing is registered for time stamps on the create side alone.
  ASSERT_EQ(vardec::CreateHandlers().Find(vdTimeStamp), nullptr);
  // An operation with no handler in the table ends with 6 before any result is made.
  EXPECT_EQ(Run(vdTimeStamp, u"x", &out), 6);
  {
    // The registration holds only inside this block, so the run after it finds no handler again.
    vardec::Registration<vardec::CreateHandler> registered(vardec::CreateHandlers(), vdTimeStamp,
                                                           &FakeTimeStampFlow);
    EXPECT_EQ(Run(vdTimeStamp, u"x", &out), 0);
    EXPECT_EQ(out, u"token");
    EXPECT_EQ(engine_->lastError.GetInfo(), 7);
  }
  vardec::CreateHandlers().Remove(vdTimeStamp);
  EXPECT_EQ(Run(vdTimeStamp, u"x", &out), 6);
  // The create side's own entries are there from the start.
  for (DWORD op : {vdEncode, vdSign, vdSign | vdEncrypt, vdEncrypt}) {
    // These four entries are added when the table is first built, before any other side registers.
    EXPECT_NE(vardec::CreateHandlers().Find(op), nullptr) << op;
  }
}

}  // namespace
}  // namespace create_sign_test
