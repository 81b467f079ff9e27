// The mail sender's TCP connection: name resolution within the dialogue's deadline, a
// non-blocking socket driven by poll so that no step waits longer than its time-out nor the
// dialogue longer than its deadline, and no SIGPIPE when the server goes away.
#include "crypto/mail/smtp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/net/name_lookup.h"

namespace vardec::mail {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool ResolveServer(const std::string& server, Clock::time_point deadline,
                   std::optional<in_addr>* address) {
  // Cleared first, so every return leaves either a parsed address or nullopt behind.
  address->reset();
  // Only the first character decides: "127.0.0.1.localhost" takes this branch, fails inet_pton and
  // yields true with nullopt, so no lookup is attempted for it.
  if (!server.empty() && server[0] >= '0' && server[0] <= '9') {
    in_addr parsed{};
    if (inet_pton(AF_INET, server.c_str(), &parsed) == 1) *address = parsed;
    return true;
  }
  in_addr found{};
  // An empty text returns false before any lookup; a lookup that fails, or does not answer by
  // `deadline`, also returns false.
  if (server.empty() ||
      platform::net::LookupIpv4Within(server, deadline, &found) !=
          platform::net::LookupOutcome::kFound)
    return false;
  *address = found;
  return true;
}

// The deadline is the earlier of now plus `total` and the call's network budget, so the dialogue
// can end before `total` runs out. SOCK_NONBLOCK is what makes connect, send and recv return at
// once and leaves all waiting to WaitFor.
SmtpConnection::SmtpConnection(const SmtpTimeouts& timeouts)
    : timeouts_(timeouts),
      dialogue_deadline_(std::min(Clock::now() + timeouts.total, NetworkCallDeadline())),
      socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP)) {}

bool SmtpConnection::WaitFor(short events, Clock::time_point deadline) {
  // A step's own time-out can never stretch past the dialogue's deadline.
  deadline = std::min(deadline, dialogue_deadline_);
  while (true) {
    // Rounded up, so a remainder of 0.3 ms still polls for 1 ms instead of giving up early;
    // recomputed on each pass, so a retry after EINTR waits only for what is left.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{socket_.get(), events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool SmtpConnection::Connect(const in_addr& address, std::uint16_t port) {
  if (!socket_) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr = address;
  if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
    return true;
  }
  // A non-blocking connect normally reports EINPROGRESS; any other error means it failed outright.
  if (errno != EINPROGRESS) return false;
  if (!WaitFor(POLLOUT, Clock::now() + timeouts_.connect)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // Writability alone does not say the connect succeeded; SO_ERROR carries its outcome, and 0
  // means connected.
  return ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool SmtpConnection::Send(std::string_view bytes) {
  if (!socket_) return false;
  // One deadline for the whole command, not for each partial send.
  const auto deadline = Clock::now() + timeouts_.reply;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of SIGPIPE.
    const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLOUT, deadline)) {
      continue;
    }
    // Reached on a send of 0 bytes, any other error, or a wait that ran out.
    return false;
  }
  return true;
}

std::optional<int> SmtpConnection::ReadReply() {
  if (!socket_) return std::nullopt;
  const auto deadline = Clock::now() + timeouts_.reply;
  while (true) {
    // Tried before reading, so a reply already buffered from an earlier recv is returned without
    // waiting on the socket.
    if (std::optional<int> number = reader_.TakeReply()) return number;
    if (reader_.Overflowed()) return std::nullopt;
    char buffer[512];
    const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (got > 0) {
      reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      continue;
    }
    // A recv of 0 bytes means the peer closed the connection before the reply was complete.
    if (got == 0) return std::nullopt;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLIN, deadline)) continue;
    return std::nullopt;
  }
}

}  // namespace vardec::mail
