// How sign-up and sign-in codes leave the server.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velt::server {

// Called from the mail workers, several at a time.
class Mailer {
 public:
  virtual ~Mailer() = default;
  // Sends the one-time code; false when the message could not be handed over.
  virtual bool send_code(const std::string& to, const std::string& code) = 0;
  // The latest code sent to an address, for the loopback inspection endpoint; only the
  // development transport keeps one.
  virtual std::optional<std::string> latest_code(const std::string&) const { return std::nullopt; }
};

// Development: nothing leaves the machine. The log says that a code is waiting (never the
// code itself); a loopback client reads it from the inspection endpoint.
class DevMailer : public Mailer {
 public:
  bool send_code(const std::string& to, const std::string& code) override;
  std::optional<std::string> latest_code(const std::string& to) const override;

 private:
  mutable std::mutex m_;  // written by the mail workers, read by the HTTP side
  std::map<std::string, std::string> latest_;
};

// Neither a relay nor development mail: every code fails to go out (the user sees
// mailFailed rather than waiting for a message that never comes).
class NoMailer : public Mailer {
 public:
  bool send_code(const std::string&, const std::string&) override { return false; }
};

// Plain SMTP to a relay that accepts mail from this host (no authentication, no TLS: run
// the relay on the same machine or a trusted network).
class SmtpMailer : public Mailer {
 public:
  SmtpMailer(std::string host, unsigned short port, std::string from);
  bool send_code(const std::string& to, const std::string& code) override;

 private:
  std::string host_;
  unsigned short port_;
  std::string from_;
};

}  // namespace velt::server
