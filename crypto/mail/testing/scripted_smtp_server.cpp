// The scripted mail server of the tests: one thread, poll with short ticks so that it can be
// stopped at any point, the bytes it receives kept for the test to compare.
#include "crypto/mail/testing/scripted_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace smtp_testing {
namespace {

constexpr int kTickMs = 20;
constexpr auto kPauseBetweenPieces = std::chrono::milliseconds(150);

// Readable: whether `fd` has bytes (or an end) waiting within `ms` milliseconds.
bool Readable(int fd, int ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, ms) > 0;
}

}  // namespace

Script AcceptingScript() {
  return {Reply::Text("220 test ready\r\n"), Reply::Text("250 hello\r\n"),
          Reply::Text("250 sender ok\r\n"),  Reply::Text("250 recipient ok\r\n"),
          Reply::Text("354 go on\r\n"),      Reply::Text("250 queued\r\n"),
          Reply::Text("221 bye\r\n")};
}

Script LateScript(Script script, std::chrono::milliseconds delay) {
  for (Reply& reply : script) reply.delay = delay;
  return script;
}

ScriptedSmtpServer::ScriptedSmtpServer(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

void ScriptedSmtpServer::Finish() {
  // The client has returned: a connection it made is accepted or waiting on the listener.
  for (int i = 0; i < 5000 / kTickMs && !served_; ++i) {
    if (connections_ == 0 && !Readable(listener_, kTickMs) && connections_ == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedSmtpServer::Transcript() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

std::vector<std::string> ScriptedSmtpServer::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void ScriptedSmtpServer::Serve() {
  while (!stop_) {
    if (!Readable(listener_, kTickMs)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    ServeConnection(fd);
    ::close(fd);
    served_ = true;
    return;
  }
}

void ScriptedSmtpServer::ServeConnection(int fd) {
  std::string pending;
  bool in_data = false;
  // NextStep: the next command line, or the message while in data; false when the client left
  // or the server was stopped.
  const auto next_step = [&](std::string* step) {
    while (true) {
      const std::string::size_type end =
          in_data ? pending.find("\r\n.\r\n") : pending.find("\r\n");
      if (end != std::string::npos) {
        const std::string::size_type length = in_data ? end + 5 : end + 2;
        *step = pending.substr(0, in_data ? length : end);
        pending.erase(0, length);
        return true;
      }
      if (stop_) return false;
      if (!Readable(fd, kTickMs)) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::lock_guard<std::mutex> lock(mutex_);
      transcript_.append(buffer, static_cast<std::size_t>(got));
    }
  };
  for (std::size_t i = 0; i < script_.size(); ++i) {
    if (i > 0) {
      std::string step;
      if (!next_step(&step)) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(step);
      }
      in_data = false;
    }
    const Reply& reply = script_[i];
    // A late step waits in ticks, so that stopping the server is not held up by it.
    const auto answer_at = std::chrono::steady_clock::now() + reply.delay;
    while (std::chrono::steady_clock::now() < answer_at) {
      if (stop_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    if (reply.close) return;
    if (reply.silent) {
      while (!stop_) {
        if (Readable(fd, kTickMs)) {
          char buffer[4096];
          const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
          if (got <= 0) return;
          std::lock_guard<std::mutex> lock(mutex_);
          transcript_.append(buffer, static_cast<std::size_t>(got));
        }
      }
      return;
    }
    for (std::size_t p = 0; p < reply.pieces.size(); ++p) {
      if (p > 0) {
        if (Readable(fd, static_cast<int>(kPauseBetweenPieces.count()))) premature_ = true;
      }
      ::send(fd, reply.pieces[p].data(), reply.pieces[p].size(), MSG_NOSIGNAL);
    }
    // The step after DATA is the message when DATA was let through.
    if (i == 4 && !reply.pieces.empty() && reply.pieces.front().starts_with("3")) in_data = true;
  }
}

std::uint16_t UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace smtp_testing
