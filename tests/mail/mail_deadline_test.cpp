// A slow mail server holds the module's other callers no longer than the mail's deadline: while
// SendMailW talks to a server that answers every step 25 s late, another thread's call of the
// module comes back within a minute, and the mail fails with the number of the step the
// deadline fell in. The deadline is waited for in full, as a caller meets it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "crypto/mail/testing/scripted_smtp_server.h"
#include "platform/com/bstr.h"
#include "tests/support/another_caller.h"
#include "tests/support/fresh_module.h"
#include "tests/support/scoped_user_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Bstr;
using std::chrono::seconds;

TEST(MailDeadline, ASlowServerHoldsAnotherThreadsCallLessThanAMinute) {
  testing_support::ScopedUserState state;
  testing_support::FreshModule module(NODRIM_VARDEC_MODULE);
  ASSERT_NE(module.handle(), nullptr);
  auto* send_mail = module.Export<LONG(BSTR, UINT, BSTR, BSTR, BSTR, BSTR, BSTR)>("SendMailW");
  auto* encode = module.Export<LONG(BSTR, BSTR*)>("EncodeW");
  ASSERT_TRUE(send_mail != nullptr && encode != nullptr);

  // The greeting comes at 25 s, HELO's reply would come at 50 s: the deadline falls in HELO.
  smtp_testing::ScriptedSmtpServer server(
      smtp_testing::LateScript(smtp_testing::AcceptingScript(), seconds(25)));
  ASSERT_NE(server.port(), 0);
  const auto mail_started = Clock::now();
  std::future<LONG> mail = std::async(std::launch::async, [&] {
    const Bstr host = Bstr::from_utf8("127.0.0.1"), from = Bstr::from_utf8("a@example.cz"),
               to = Bstr::from_utf8("b@example.cz"), reply_to = Bstr::from_utf8("c@example.cz"),
               subject = Bstr::from_utf8("Pomalu"), body = Bstr::from_utf8("Dobrý den");
    return send_mail(host.get(), server.port(), from.get(), to.get(), reply_to.get(),
                     subject.get(), body.get());
  });
  // Once the server has the connection, the mail is inside the module.
  while (server.Connections() == 0 && Clock::now() - mail_started < seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(server.Connections(), 1);

  const testing_support::AnotherCall other = testing_support::EncodeAsAnotherCaller(encode);
  EXPECT_EQ(other.result, 0);
  EXPECT_LT(other.took, seconds(60));
  EXPECT_FALSE(other.encoded.is_null());

  EXPECT_EQ(mail.get(), 6008);  // "Server SMTP není přístupný.", as a silent HELO gives it
  // The mail's deadline is 45 s from its connection.
  const auto mail_took = Clock::now() - mail_started;
  EXPECT_GE(mail_took, seconds(44));
  EXPECT_LT(mail_took, seconds(50));
  server.Finish();
  EXPECT_EQ(server.Commands().size(), 1u);  // HELO, and nothing after it
}

}  // namespace
