#include "messaging/envelope.h"

#include "account/errors.h"
#include "codec/errors.h"
#include "codec/reader.h"
#include "codec/writer.h"

namespace velt::messaging {

namespace {

// Runs a decoder over the whole input; any fault of the encoding, and bytes left over, are
// "malformed data".
template <class F>
auto decode_all(ByteView in, F&& read) {
  try {
    codec::Reader r(in);
    auto out = read(r);
    if (!r.at_end()) throw account::Error(account::errors::kMalformedData);
    return out;
  } catch (const codec::Error&) {
    throw account::Error(account::errors::kMalformedData);
  }
}

}  // namespace

Bytes encode_envelope(const Envelope& e) {
  codec::Writer w;
  w.variant(static_cast<std::uint32_t>(e.index()));
  struct Write {
    codec::Writer& w;
    void operator()(const envelope::Welcome& x) const { w.bytes(x.welcome); }
    void operator()(const envelope::Message& x) const { w.bytes(x.message); }
    void operator()(const envelope::Invite& x) const {
      w.bytes(x.welcome);
      w.list(x.messages, [](codec::Writer& w, const Bytes& m) { w.bytes(m); });
    }
    void operator()(const envelope::JoinRequest& x) const { w.bytes(x.request); }
  };
  std::visit(Write{w}, e);
  return w.take();
}

Envelope decode_envelope(ByteView in) {
  return decode_all(in, [](codec::Reader& r) -> Envelope {
    switch (r.variant(3, "envelope")) {
      case 0: return envelope::Welcome{r.bytes()};
      case 1: return envelope::Message{r.bytes()};
      case 2: {
        envelope::Invite x;
        x.welcome = r.bytes();
        x.messages = r.list<Bytes>([](codec::Reader& r) { return r.bytes(); });
        return x;
      }
      default: return envelope::JoinRequest{r.bytes()};
    }
  });
}

Bytes encode_payload(const ChatPayload& p) {
  codec::Writer w;
  w.variant(static_cast<std::uint32_t>(p.index()));
  struct Write {
    codec::Writer& w;
    void operator()(const payload::Text& x) const {
      w.text(x.text);
      w.varint(x.sent_at);
    }
    void operator()(const payload::Accept& x) const {
      w.raw(x.mailbox);
      w.raw(x.token);
    }
    void operator()(const payload::GroupInfo& x) const {
      w.text(x.title);
      w.text(x.owner);
    }
    void operator()(const payload::Leave&) const {}
    void operator()(const payload::Keys& x) const {
      w.list(x.entries, [](codec::Writer& w, const payload::KeyEntry& e) {
        w.raw(e.key);
        w.text(e.post);
      });
    }
    void operator()(const Content& c) const { write_content(w, c); }
  };
  std::visit(Write{w}, p);
  return w.take();
}

ChatPayload decode_payload(ByteView in) {
  return decode_all(in, [](codec::Reader& r) -> ChatPayload {
    switch (r.variant(5, "chat payload")) {
      case 0: {
        payload::Text x;
        x.text = r.text();
        x.sent_at = r.u64();
        return x;
      }
      case 1: {
        payload::Accept x;
        x.mailbox = r.fixed<32>();
        x.token = r.fixed<32>();
        return x;
      }
      case 2: {
        payload::GroupInfo x;
        x.title = r.text();
        x.owner = r.text();
        return x;
      }
      case 3: return payload::Leave{};
      case 4: {
        payload::Keys x;
        x.entries = r.list<payload::KeyEntry>([](codec::Reader& r) {
          payload::KeyEntry e;
          e.key = r.fixed<32>();
          e.post = r.text();
          return e;
        });
        return x;
      }
      default: return read_content(r);
    }
  });
}

}  // namespace velt::messaging
