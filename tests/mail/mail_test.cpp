// Mail from the crypto module end to end: a C caller of SendMailW and the COM member SendMail,
// against a real SMTP server (aiosmtpd) on loopback and against scripted servers that refuse
// a step, and the texts refused before any connection.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/com/ipalvex.h"
#include "crypto/mail/testing/scripted_smtp_server.h"
#include "platform/com/bstr.h"
#include "platform/com/runtime.h"
#include "platform/text/code_page.h"
#include "tests/mail/smtp_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using mail_testing::SmtpRecorder;
using smtp_testing::AcceptingScript;
using smtp_testing::Reply;
using smtp_testing::Script;
using smtp_testing::ScriptedSmtpServer;

// The mail of the tests; texts in UTF-8. The body has LF, CR LF, a line that is only a period
// and a line starting with two periods.
const std::string kFrom = "podatelna@example.cz";
const std::string kTo = "jana.novakova@example.sk";
const std::string kReplyTo = "odpovedi@example.cz";
const std::string kSubject = "Výpis účtu č. 5 – říjen";
const std::string kBody = "Dobrý den,\n.\nzasíláme výpis.\r\n..s tečkou\nŽluťoučký kůň";

// ClientResult: what the C caller printed.
struct ClientResult {
  std::string result;
  std::string last_error;
};

// RunClient: the C client with the texts given ("@null" for a null string).
ClientResult RunClient(const std::string& server, unsigned port, const std::string& from,
                       const std::string& to, const std::string& reply_to,
                       const std::string& subject, const std::string& body,
                       const fs::path& work) {
  const fs::path body_file = work / "body.txt";
  if (body != "@null") {
    EXPECT_TRUE(testing_support::WriteFileBytes(body_file, body));
  }
  const testing_support::ProcessResult client = testing_support::RunProcess(
      {NODRIM_MAIL_CLIENT, NODRIM_VARDEC_MODULE, server, std::to_string(port), from, to, reply_to,
       subject, body == "@null" ? "@null" : body_file.string()});
  EXPECT_EQ(client.exit_code, 0) << client.out << client.err;
  std::map<std::string, std::string> values;
  std::istringstream lines(client.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return {values["result"], values["last_error"]};
}

// CrLf: `text` with every line end CR LF, as it must arrive.
std::string CrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// ExpectTheTestMail: message `n` of the recorder is the test mail, as Python's mail parser and
// code pages read it.
void ExpectTheTestMail(const SmtpRecorder& recorder, int n) {
  ASSERT_TRUE(recorder.WaitForMail(n));
  EXPECT_EQ(recorder.Part(n, "envelope"),
            "helo=127.0.0.1\nfrom=" + kFrom + "\nto=" + kTo + "\n");
  EXPECT_EQ(recorder.Part(n, "headers"),
            "From: " + kFrom + "\n" +
            "To: " + kTo + "\n" +
            "Reply-To: " + kReplyTo + "\n" +
            "Subject: " + kSubject + "\n" +
            "Mime-Version: 1.0\n"
            "Content-Type: text/plain; charset=windows-1250\n"
            "Content-Transfer-Encoding: 8bit\n");
  // The server takes the transparency period away again: the lone "." line is intact; the
  // line end before the end-of-data line belongs to the body.
  EXPECT_EQ(recorder.Part(n, "body"), CrLf(kBody) + "\r\n");
  // The subject went as Windows-1250 bytes, not as UTF-8.
  const std::string subject_1250 = "Subject: V\xFDpis \xFA\xE8tu \xE8. 5 \x96 \xF8\xEDjen\r\n";
  EXPECT_NE(recorder.Part(n, "eml").find(subject_1250), std::string::npos);
}

class MailExport : public testing::Test {
 protected:
  testing_support::ScopedUserState state_;
  fs::path work_ = state_.root();
};

TEST_F(MailExport, ACCallerSendsAMailThatARealServerReceives) {
  SmtpRecorder recorder;
  ASSERT_NE(recorder.port(), 0) << "the recorder did not start (is python3-aiosmtpd installed?)";
  const ClientResult sent = RunClient("127.0.0.1", recorder.port(), kFrom, kTo, kReplyTo,
                                      kSubject, kBody, work_);
  EXPECT_EQ(sent.result, "0");
  EXPECT_EQ(sent.last_error, "0");
  ExpectTheTestMail(recorder, 1);
}

TEST_F(MailExport, EachRefusedStepGivesItsNumber) {
  struct Row {
    const char* why;
    std::size_t step;  // 0 greeting, 1 HELO, 2 MAIL FROM, 3 RCPT TO, 4 DATA, 5 end of data
    Reply reply;
    const char* number;
  };
  const Row rows[] = {
      {"greeting 421", 0, Reply::Text("421 closing\r\n"), "6003"},
      {"HELO 502", 1, Reply::Text("502 no HELO here\r\n"), "6008"},
      {"MAIL FROM 553", 2, Reply::Text("553 bad sender\r\n"), "6004"},
      {"RCPT TO 550", 3, Reply::Text("550 no such user\r\n"), "6005"},
      {"DATA 503", 4, Reply::Text("503 bad sequence\r\n"), "6006"},
      {"end of data 554", 5, Reply::Text("554 rejected\r\n"), "6007"},
      {"RCPT TO broken off", 3, Reply::Close(), "6005"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Script script = AcceptingScript();
    script.resize(row.step + 1);
    script[row.step] = row.reply;
    ScriptedSmtpServer server(script);
    const ClientResult sent =
        RunClient("127.0.0.1", server.port(), kFrom, kTo, kReplyTo, kSubject, kBody, work_);
    EXPECT_EQ(sent.result, row.number);
    EXPECT_EQ(sent.last_error, row.number);
    server.Finish();
    EXPECT_EQ(server.Commands().size(), row.step);
  }
}

TEST_F(MailExport, TextsRefusedBeforeAnyConnection) {
  struct Row {
    const char* why;
    std::string server, from, subject, body;
    const char* number;
  };
  const Row rows[] = {
      {"CR LF in the subject", "127.0.0.1", kFrom, "Hi\r\nBcc: all@example.cz", kBody, "6010"},
      {"LF in the sender", "127.0.0.1", kFrom + "\nRCPT TO:<x@y.cz>", kSubject, kBody, "6010"},
      {"a blank in the server", "127.0.0.1 ", kFrom, kSubject, kBody, "6010"},
      {"'>' and ',' in the sender", "127.0.0.1", kFrom + ">,<evil@example.cz", kSubject, kBody,
       "6010"},
      {"a display name in the sender", "127.0.0.1", "Jan <" + kFrom + ">", kSubject, kBody,
       "6010"},
      {"a null subject", "127.0.0.1", kFrom, "@null", kBody, "6010"},
      {"a null body", "127.0.0.1", kFrom, kSubject, "@null", "6010"},
      {"a body of 492 bytes", "127.0.0.1", kFrom, kSubject, std::string(492, 'x'), "6011"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptedSmtpServer server(AcceptingScript());
    const ClientResult sent =
        RunClient(row.server, server.port(), row.from, kTo, kReplyTo, row.subject, row.body, work_);
    EXPECT_EQ(sent.result, row.number);
    EXPECT_EQ(sent.last_error, row.number);
    server.Finish();
    EXPECT_EQ(server.Connections(), 0);
  }
}

TEST_F(MailExport, NobodyListeningAndNoSuchServer) {
  const ClientResult refused = RunClient("127.0.0.1", smtp_testing::UnusedPort(), kFrom, kTo,
                                         kReplyTo, kSubject, kBody, work_);
  EXPECT_EQ(refused.result, "6003");
  const ClientResult unknown = RunClient("no-such-host.invalid", 25, kFrom, kTo, kReplyTo,
                                         kSubject, kBody, work_);
  EXPECT_EQ(unknown.result, "6009");
}

// The module loaded in this process and one Palvex object of it.
class MailCom : public testing::Test {
 protected:
  void SetUp() override {
    module_ = dlopen(NODRIM_VARDEC_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    auto get_class = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
        dlsym(module_, "DllGetClassObject"));
    ASSERT_NE(get_class, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPalvex, reinterpret_cast<void**>(&palvex_)),
              S_OK);
    factory->Release();
  }
  void TearDown() override {
    if (palvex_ != nullptr) palvex_->Release();
    CoUninitialize();
    if (module_ != nullptr) dlclose(module_);
  }

  // Send: the COM member with UTF-8 texts (nullptr for a null string); *ret its number.
  HRESULT Send(const char* server, UINT port, const char* subject, INT* ret,
               const std::string& body = kBody) {
    const auto bstr = [](const char* text) {
      return text == nullptr ? platform::Bstr() : platform::Bstr::from_utf8(text);
    };
    platform::Bstr b_server = bstr(server), b_from = bstr(kFrom.c_str()),
                   b_to = bstr(kTo.c_str()), b_reply = bstr(kReplyTo.c_str()),
                   b_subject = bstr(subject), b_body = bstr(body.c_str());
    return palvex_->SendMail(b_server.get(), port, b_from.get(), b_to.get(), b_reply.get(),
                             b_subject.get(), b_body.get(), ret);
  }
  LONG LastErrorNumber() {
    LONG number = -1;
    EXPECT_EQ(palvex_->get_LastErrorNumber(&number), S_OK);
    return number;
  }

  testing_support::ScopedUserState state_;
  void* module_ = nullptr;
  IPalvex* palvex_ = nullptr;
};

TEST_F(MailCom, TheMemberSendsAndPutsTheNumberIntoItsResult) {
  SmtpRecorder recorder;
  ASSERT_NE(recorder.port(), 0) << "the recorder did not start (is python3-aiosmtpd installed?)";
  INT ret = -1;
  EXPECT_EQ(Send("127.0.0.1", recorder.port(), kSubject.c_str(), &ret), S_OK);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(LastErrorNumber(), 0);
  ExpectTheTestMail(recorder, 1);
  // The last message is the body in Windows-1250 (the module's default code page 1), its
  // terminating zero counted, so the text handed out ends with it.
  platform::Bstr last;
  ASSERT_EQ(palvex_->get_LastMessage(last.out()), S_OK);
  ASSERT_FALSE(last.is_null());
  EXPECT_EQ(platform::text::Utf16ToUtf8(std::u16string_view(last.get(), SysStringLen(last.get()))),
            kBody + '\0');

  // Refusals are calls that succeed and carry the number; nothing more reaches the server.
  EXPECT_EQ(Send("127.0.0.1", recorder.port(), "a\r\nb", &ret), S_OK);
  EXPECT_EQ(ret, 6010);
  EXPECT_EQ(LastErrorNumber(), 6010);
  EXPECT_EQ(Send("127.0.0.1", recorder.port(), nullptr, &ret), S_OK);
  EXPECT_EQ(ret, 6010);
  EXPECT_FALSE(recorder.HasMail(2));
  EXPECT_EQ(palvex_->SendMail(nullptr, 25, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            E_POINTER);
}

TEST_F(MailCom, ARefusingServersNumberComesBack) {
  Script script = AcceptingScript();
  script.resize(3);
  script[2] = Reply::Text("550 sender refused\r\n");
  ScriptedSmtpServer server(script);
  INT ret = -1;
  EXPECT_EQ(Send("127.0.0.1", server.port(), kSubject.c_str(), &ret), S_OK);
  EXPECT_EQ(ret, 6004);
  EXPECT_EQ(LastErrorNumber(), 6004);
}

}  // namespace
