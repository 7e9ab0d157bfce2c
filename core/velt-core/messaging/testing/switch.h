// A small in-process mailbox switch for tests: devices of several accounts, the directory
// records the server would hand out, and a queue per mailbox that each outgoing envelope is
// routed to. Delivering runs the device's receive, routes its replies, and (when asked to)
// restarts the device from its saved state after every step.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/client.h"
#include "account/keys.h"
#include "messaging/chat_creation.h"
#include "messaging/key_packages.h"
#include "messaging/receiving.h"

namespace velt::messaging::testing {

struct Delivery {
  Bytes payload;
  bool intake = false;  // came without a send token
};

struct Device {
  std::string name;
  std::unique_ptr<account::Client> client;
  Session session() { return Session{*client, system_clock()}; }
};

class Switch {
 public:
  explicit Switch(bool restart = false) : restart_(restart) {}

  // The first device of a new account.
  Device& account(const std::string& user, const std::string& name) {
    auto c = std::make_unique<account::Client>(account::Client::new_device());
    c->init_account(user);
    return add(name, std::move(c));
  }
  // Another device of the account that `first` belongs to.
  Device& device_of(Device& first, const std::string& name) {
    auto c = std::make_unique<account::Client>(account::Client::new_device());
    account::Signature cert = account::make_certificate(first.client->recovery_secret().view(),
                                                        first.client->username(), c->device_key());
    c->set_account(first.client->username(), first.client->recovery_secret(),
                   Bytes(cert.begin(), cert.end()));
    return add(name, std::move(c));
  }

  // A device with no account yet, as a phone is before it is linked or recovered.
  Device& fresh(const std::string& name) {
    return add(name, std::make_unique<account::Client>(account::Client::new_device()));
  }

  Device& operator[](const std::string& name) { return *devices_.at(name); }

  // The directory record of an account, with every device known to the switch.
  DirectoryAccount directory(const std::string& user) const {
    DirectoryAccount a;
    a.username = user;
    for (const auto& [_, d] : devices_) {
      if (d->client->username() != user) continue;
      account::Key32 root = d->client->root_key();
      a.root_key = Bytes(root.begin(), root.end());
      a.devices.push_back(DirectoryDevice{to_bytes(d->client->device_key()),
                                          to_bytes(d->client->mailbox()), d->client->certificate(),
                                          d->name});
    }
    return a;
  }
  ClaimedPackage claim(Device& d) {
    return ClaimedPackage{to_bytes(d.client->device_key()),
                          make_key_packages(*d.client, 1, system_clock()())[0]};
  }
  // One claimed package per device of the account, except `except`.
  std::vector<ClaimedPackage> claim_all(const std::string& user, const Device* except = nullptr) {
    std::vector<ClaimedPackage> out;
    for (auto& [_, d] : devices_)
      if (d->client->username() == user && d.get() != except) out.push_back(claim(*d));
    return out;
  }

  void post(const std::vector<Outgoing>& out) {
    for (const Outgoing& o : out) queues_[o.to].push_back(Delivery{o.payload, !o.token});
  }
  void post(const SendResult& r) { post(r.outgoing); }

  // The payload of the one envelope of `out` addressed to the device (empty when none is).
  static Bytes payload_for(const std::vector<Outgoing>& out, const Device& d) {
    for (const Outgoing& o : out)
      if (o.to == d.client->mailbox()) return o.payload;
    return {};
  }

  std::deque<Delivery>& queue(Device& d) { return queues_[d.client->mailbox()]; }
  bool idle() const {
    for (const auto& [_, q] : queues_)
      if (!q.empty()) return false;
    return true;
  }

  // Receives the next delivery of the device's queue and routes its replies.
  ReceiveResult deliver_one(Device& d) {
    Delivery next = queue(d).front();
    queue(d).pop_front();
    return receive_now(d, next.payload);
  }
  ReceiveResult receive_now(Device& d, const Bytes& payload) {
    Session s = d.session();
    ReceiveResult r = receive(s, payload);
    post(r.replies);
    restart(d);
    return r;
  }
  // Delivers everything queued for the device; the events in order.
  std::vector<Event> drain(Device& d) {
    std::vector<Event> events;
    while (!queue(d).empty())
      for (Event& e : deliver_one(d).events) events.push_back(std::move(e));
    return events;
  }
  // Delivers until no queue holds anything, learning missing mailboxes after each delivery as
  // the web application does; the events per device. A delivery that receive refuses is
  // dropped, as the web application drops it, and counted.
  std::map<std::string, std::vector<Event>> settle() {
    std::map<std::string, std::vector<Event>> events;
    while (!idle()) {
      for (auto& [name, d] : devices_) {
        if (queue(*d).empty()) continue;
        try {
          for (Event& e : deliver_one(*d).events) events[name].push_back(std::move(e));
        } catch (const std::exception&) {
          ++dropped;
        }
        for (const std::string& user : missing_accounts(*d->client)) {
          Session s = d->session();
          post(learn(s, directory(user)));
        }
        restart(*d);
      }
    }
    return events;
  }

  std::size_t dropped = 0;

  void restart(Device& d) {
    if (restart_) d.client = std::make_unique<account::Client>(account::Client::load(d.client->save()));
  }

 private:
  template <std::size_t N>
  static Bytes to_bytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
  }
  Device& add(const std::string& name, std::unique_ptr<account::Client> c) {
    auto d = std::make_unique<Device>(Device{name, std::move(c)});
    Device& ref = *d;
    devices_[name] = std::move(d);
    return ref;
  }

  bool restart_;
  std::map<std::string, std::unique_ptr<Device>> devices_;
  std::map<account::Key32, std::deque<Delivery>> queues_;
};

}  // namespace velt::messaging::testing
