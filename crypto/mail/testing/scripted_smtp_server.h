// ScriptedSmtpServer: a mail server for tests on 127.0.0.1 that answers one connection from a
// script (one reply per step: the greeting, then each command), records every byte it receives,
// and notices a client that speaks before a reply is complete.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace smtp_testing {

// Reply: what the server does at one step.
struct Reply {
  std::vector<std::string> pieces;  // sent in turn, with a pause between them
  bool close = false;               // the connection is closed instead
  bool silent = false;              // nothing is sent; the server waits for the client to leave
  std::chrono::milliseconds delay{0};  // how long the server waits before it answers the step

  // Text: `text` in one piece; Split: the pieces as given.
  static Reply Text(std::string text) { return Reply{{std::move(text)}}; }
  static Reply Split(std::vector<std::string> pieces) { return Reply{std::move(pieces)}; }
  static Reply Close() { return Reply{{}, true}; }
  static Reply Silent() { return Reply{{}, false, true}; }
};

// Script: the greeting, then the replies to HELO, MAIL FROM, RCPT TO, DATA, the end of the data
// and QUIT. After DATA has been answered with a 3xx reply the server reads the message up to
// its end-of-data line as one step. The connection closes when the script runs out.
using Script = std::vector<Reply>;

// AcceptingScript: a server that takes the mail (220, 250, 250, 250, 354, 250, 221).
Script AcceptingScript();
// LateScript: `script` with every step answered `delay` late, counted from the connection (the
// greeting) or from the step's command.
Script LateScript(Script script, std::chrono::milliseconds delay);

class ScriptedSmtpServer {
 public:
  // Listens on an ephemeral port of 127.0.0.1 and serves the first connection in a thread.
  explicit ScriptedSmtpServer(Script script);
  // Stops serving and joins the thread.
  ~ScriptedSmtpServer();
  ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
  ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Finish: once the client has returned, waits (at most a few seconds) until a connection it
  // made has been served, then stops.
  void Finish();
  // Transcript: every byte received, in order. Commands: each command line without its CR LF,
  // and the message (header block to end-of-data line) as one entry.
  std::string Transcript();
  std::vector<std::string> Commands();
  // Connections: how many connections were accepted (0 or 1).
  int Connections() const { return connections_.load(); }
  // Premature: true when the client sent something before a reply's last piece was out.
  bool Premature() const { return premature_.load(); }

 private:
  void Serve();
  void ServeConnection(int fd);

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> served_{false};
  std::atomic<int> connections_{0};
  std::atomic<bool> premature_{false};
  std::mutex mutex_;
  std::string transcript_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

// UnusedPort: a port of 127.0.0.1 on which nothing listens (bound once and released).
std::uint16_t UnusedPort();

}  // namespace smtp_testing
