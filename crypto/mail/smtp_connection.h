// SmtpConnection: one TCP connection to a mail server on POSIX sockets, owned for the length of
// one dialogue: connecting with a time-out, sending whole commands and reading whole replies,
// each within its time-out and all within the dialogue's deadline.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/engine/network_deadline.h"
#include "crypto/mail/smtp_reply.h"
#include "platform/sys/unique_fd.h"

namespace vardec::mail {

// How long the dialogue waits for the connection and for each reply or send, and for all of it
// together (the name lookup included) from the moment the connection's socket is made; the
// call's network budget bounds the whole as well.
struct SmtpTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  std::chrono::milliseconds reply{std::chrono::seconds(60)};
  std::chrono::milliseconds total{kNetworkDialogueDeadline};
};

// ResolveServer: the IPv4 address of the server text. A text that begins with a digit is a
// dotted IPv4 address, taken without a name lookup (nullopt in *address when it is none);
// otherwise the first IPv4 address the name resolves to by `deadline`. False only when a name
// lookup fails or does not answer by then.
bool ResolveServer(const std::string& server, std::chrono::steady_clock::time_point deadline,
                   std::optional<in_addr>* address);

class SmtpConnection {
 public:
  // SmtpConnection: a TCP socket, not yet connected; IsOpen() is false when none could be made.
  // The dialogue's deadline runs from here.
  explicit SmtpConnection(const SmtpTimeouts& timeouts);
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;
  // Closes the socket.
  ~SmtpConnection() = default;

  bool IsOpen() const { return static_cast<bool>(socket_); }
  // Deadline: when the whole dialogue must be over.
  std::chrono::steady_clock::time_point Deadline() const { return dialogue_deadline_; }
  // Connect: true once connected to `address`:`port` within the connect time-out (and the
  // deadline).
  bool Connect(const in_addr& address, std::uint16_t port);
  // Send: true when every byte of `bytes` was handed to the system within the reply time-out
  // and the deadline; false when the connection broke or the peer stopped reading.
  bool Send(std::string_view bytes);
  // ReadReply: the number of the next complete reply; nullopt when the connection ends, fails,
  // times out, passes the deadline or carries more than a reply may hold before the reply is
  // complete.
  std::optional<int> ReadReply();

 private:
  // WaitFor: true when the socket is ready for `events` before the step's `deadline` and the
  // dialogue's.
  bool WaitFor(short events, std::chrono::steady_clock::time_point deadline);

  SmtpTimeouts timeouts_;
  std::chrono::steady_clock::time_point dialogue_deadline_;
  platform::UniqueFd socket_;
  SmtpReplyReader reader_;
};

}  // namespace vardec::mail
