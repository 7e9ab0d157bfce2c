/*
 * Applies one delivered envelope to the client and gathers events and replies. A Message goes to
 * Receiver::message, which finds the group, parks what belongs to a later epoch and hands the rest
 * to application or commit. A commit files the advanced group and then replays the parked messages
 * through try_message, which leads back into message. A Welcome or invite runs on a session copy,
 * checks the members, files the chat and only then applies its attached messages. Join requests
 * touch no chat.
 */
#include "messaging/receiving.h"

#include <algorithm>

#include "account/errors.h"
#include "codec/hex.h"
#include "messaging/envelope.h"
#include "messaging/key_packages.h"
#include "codec/reader.h"
#include "mls/wire/message.h"
#include "social/circles.h"

namespace velt::messaging {

namespace {

constexpr const char* kMismatch = "key does not match the directory entry";

// Holds copies, not pointers into the tree, so a list taken before a commit stays readable after
// the commit has changed the tree.
struct Leaf {
  std::uint32_t index = 0;
  Bytes device_key;
  account::MemberIdentity id;
};

// Every occupied leaf whose identity decodes, in leaf order.
std::vector<Leaf> leaves_of(const mls::Group& g) {
  std::vector<Leaf> out;
  for (std::uint32_t i = 0; i < g.tree().leaf_count(); ++i) {
    const mls::LeafNode* leaf = g.tree().leaf(i);
    if (!leaf) continue;
    // An identity that does not decode is skipped, so a position in the list can differ from the
    // leaf index; that is why the index is stored.
    try {
      out.push_back(Leaf{i, leaf->signature_key, identity_of(*leaf)});
    } catch (const account::Error&) {
    }
  }
  return out;
}

// An account with several devices has several leaves but is named once, in order of first
// appearance.
std::vector<std::string> usernames(const std::vector<Leaf>& leaves) {
  std::vector<std::string> out;
  for (const Leaf& l : leaves)
    if (std::find(out.begin(), out.end(), l.id.username) == out.end()) out.push_back(l.id.username);
  return out;
}

// The entries of a that b lacks, in a's order. Calling it both ways gives a membership change:
// from {ann, bob} to {bob, cy}, added is {cy} and removed is {ann}.
std::vector<std::string> missing_from(const std::vector<std::string>& a,
                                      const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const std::string& x : a)
    if (std::find(b.begin(), b.end(), x) == b.end()) out.push_back(x);
  return out;
}

// The root key must match as well as the name: the same username under another root is not this
// account.
bool own_account(const Session& s, const account::MemberIdentity& id) {
  account::Key32 root = s.client.root_key();
  return id.username == s.client.username() && id.root_key == Bytes(root.begin(), root.end());
}

class Receiver {
 public:
  Receiver(Session& s, ReceiveResult& out) : s_(s), out_(out) {}

  void welcome(ByteView welcome, const std::vector<Bytes>& attachments);
  void message(ByteView bytes);

 private:
  void application(mls::Group& g, std::string id, const mls::Received& rec);
  void commit(mls::Group& g, std::string id, const std::vector<Leaf>& before,
              const mls::Received& rec);
  void process_pending(const std::string& id);

  Session& s_;
  ReceiveResult& out_;
};

// Runs one message on its own: a failure drops it and changes nothing.
void try_message(Session& s, ByteView bytes, ReceiveResult& out) {
  try {
    all_or_nothing(s, [&](Session& t) {
      // Events and replies gather in a local result first, so a message that throws halfway adds
      // nothing to the caller's.
      ReceiveResult part;
      Receiver(t, part).message(bytes);
      for (Event& e : part.events) out.events.push_back(std::move(e));
      out.replies.append(std::move(part.replies));
      return 0;
    });
  } catch (const std::exception&) {
  }
}

void Receiver::welcome(ByteView welcome, const std::vector<Bytes>& attachments) {
  mls::Group g = mls_call([&] {
    ClientKeyStore store(s_.client.key_store());
    return mls::Group::join(welcome, store, mls::GroupConfig::velt(s_.clock), mls::PskStore{});
  });
  account::ChatRecord record;
  record.id = chat_id_of(g.group_id());
  // Stricter than leaves_of: one leaf that does not decode or is not certified refuses the whole
  // join. The own leaf is checked too, and only then left out of the recipients.
  for (std::uint32_t i = 0; i < g.tree().leaf_count(); ++i) {
    const mls::LeafNode* leaf = g.tree().leaf(i);
    if (!leaf) continue;
    account::MemberIdentity id = identity_of(*leaf);
    if (!certified(*leaf, id)) throw account::Error(kMismatch);
    if (i == g.own_leaf()) continue;
    record.recipients.push_back(account::Recipient{id.username, leaf->signature_key, id.root_key, {}, {}});
  }
  // Joining a chat that is already held replaces the old record rather than adding a second one
  // with the same id.
  drop_chat(s_, record.id);
  s_.client.chats().push_back(record);
  // Must come before the attachments, because message() loads the group back by its chat id.
  store_group(s_, g);

  // Collected apart so that Joined can be placed ahead of the events the attachments cause.
  ReceiveResult attached;
  for (const Bytes& m : attachments) try_message(s_, m, attached);
  // Looked up afresh because the attachments change the filed record, not the local copy.
  const account::ChatRecord* chat = find_chat(s_.client, record.id);
  // An attachment could not remove the chat (a Leave from our own account aside).
  event::Joined joined{record.id, chat ? contacts_of(s_.client, *chat) : std::vector<Contact>{},
                       chat ? chat->group : std::nullopt};
  out_.events.push_back(std::move(joined));
  // Updated is left out: Joined already carries the members and group info as they stand after the
  // attachments.
  for (Event& e : attached.events)
    if (!std::holds_alternative<event::Updated>(e)) out_.events.push_back(std::move(e));
  out_.replies.append(std::move(attached.replies));
}

void Receiver::message(ByteView bytes) {
  mls::MLSMessage m = mls_call([&] { return mls::decode_message(bytes); });
  Bytes group_id;
  std::uint64_t epoch = 0;
  if (const auto* p = m.get<mls::PrivateMessage>()) {
    group_id = p->group_id;
    epoch = p->epoch;
  } else if (const auto* p = m.get<mls::PublicMessage>()) {
    group_id = p->content.group_id;
    epoch = p->content.epoch;
  } else {
    throw account::Error(account::errors::kMalformedData);
  }
  std::string id = chat_id_of(group_id);
  mls::Group g = load_group(s_, id);
  // The raw bytes are kept until a commit catches up. With the group at epoch 4, a message for
  // epoch 5 waits here, and the commit that moves the group to 5 replays it.
  if (epoch > g.epoch()) {
    chat_of(s_.client, id).pending.push_back(Bytes(bytes.begin(), bytes.end()));
    return;
  }
  // Taken before processing, since a commit can remove leaves whose names are still needed to
  // report who left and who committed.
  std::vector<Leaf> before = leaves_of(g);
  mls::Received rec = mls_call([&] { return g.process(bytes); });
  switch (rec.kind) {
    case mls::Received::Kind::application: application(g, id, rec); break;
    case mls::Received::Kind::commit: commit(g, id, before, rec); break;
    case mls::Received::Kind::proposal: break;    // never sent by Velt; dropped
    case mls::Received::Kind::own_commit: break;  // our own commit handed back: nothing new
  }
}

void Receiver::application(mls::Group& g, std::string id, const mls::Received& rec) {
  const mls::LeafNode* leaf =
      rec.sender.sender_type == mls::SenderType::member ? g.tree().leaf(rec.sender.index) : nullptr;
  if (!leaf) throw account::Error(account::errors::kMalformedData);
  account::MemberIdentity from = identity_of(*leaf);
  if (!certified(*leaf, from)) throw account::Error(kMismatch);
  ChatPayload p = decode_payload(rec.application_data);
  // A copy: the handlers below edit it, and it is written back only at the end, so a throw leaves
  // the filed record as it was.
  account::ChatRecord chat = chat_of(s_.client, id);
  bool dropped = false;

  struct Act {
    Receiver& r;
    Session& s;
    ReceiveResult& out;
    mls::Group& g;
    account::ChatRecord& chat;
    const account::MemberIdentity& from;
    const mls::LeafNode& leaf;
    bool& dropped;

    void operator()(const payload::Text& x) const {
      out.events.push_back(event::Message{chat.id, from.username, x.text, x.sent_at});
    }
    void operator()(const Content& c) const {
      check_content(c);
      out.events.push_back(event::ContentItem{chat.id, from.username, c});
    }
    void operator()(const payload::Keys& x) const {
      out.events.push_back(event::Keys{chat.id, from.username, x.entries});
    }
    void operator()(const payload::GroupInfo& x) const {
      chat.group = account::GroupInfo{x.title, x.owner};
      out.events.push_back(event::Updated{chat.id});
    }
    // Only announces the departure; the recipients shrink later, when a commit takes the leaf out
    // of the tree. A Leave from another device of this account makes this device drop the chat as
    // well.
    void operator()(const payload::Leave&) const {
      out.events.push_back(event::Left{chat.id, from.username});
      if (own_account(s, from)) dropped = true;
    }
    void operator()(const payload::Accept& x) const {
      auto it = std::find_if(chat.recipients.begin(), chat.recipients.end(),
                             [&](const account::Recipient& rc) { return rc.device_key == leaf.signature_key; });
      if (it == chat.recipients.end()) {
        chat.recipients.push_back(account::Recipient{from.username, leaf.signature_key, from.root_key, {}, {}});
        it = chat.recipients.end() - 1;
      }
      // Read before the token is overwritten, because the reply below depends on whether this
      // device was already known.
      bool had_token = it->token.has_value();
      it->mailbox = x.mailbox;
      it->token = x.token;
      out.events.push_back(event::Updated{chat.id});
      // Another device of this account accepted, so this one accepts too and tells every recipient
      // that has a mailbox. Setting the flag keeps a second such Accept from repeating this.
      if (own_account(s, from) && !chat.accepted) {
        Bytes message = message_envelope(encrypt(g, own_accept(s, chat, out.replies.register_hashes)));
        chat.accepted = true;
        address(chat, message, out.replies.outgoing);
        out.events.push_back(event::Accepted{chat.id});
      } else if (!had_token && chat.accepted) {
        Bytes message = message_envelope(encrypt(g, own_accept(s, chat, out.replies.register_hashes)));
        out.replies.outgoing.push_back(Outgoing{x.mailbox, x.token, message});
      }
    }
  };
  std::visit(Act{*this, s_, out_, g, chat, from, *leaf, dropped}, p);
  // Returns before the store below, which would otherwise file a group for a chat just dropped.
  if (dropped) {
    drop_chat(s_, id);
    return;
  }
  // Filed after the visit because encrypting a reply advances the group again, beyond what
  // decrypting did.
  store_group(s_, g);
  chat_of(s_.client, id) = std::move(chat);
}

void Receiver::commit(mls::Group& g, std::string id, const std::vector<Leaf>& before,
                      const mls::Received& rec) {
  // The committer as the tree named it before the commit applied.
  auto committer = std::find_if(before.begin(), before.end(), [&](const Leaf& l) {
    return rec.sender.sender_type == mls::SenderType::member && l.index == rec.sender.index;
  });
  if (committer == before.end()) throw account::Error(account::errors::kMalformedData);
  std::string by = committer->id.username;
  // This device is the one removed: nothing is left to file, and parked messages go with the chat.
  if (rec.removed) {
    drop_chat(s_, id);
    out_.events.push_back(event::Removed{id, by});
    return;
  }
  std::vector<Leaf> after = leaves_of(g);
  account::ChatRecord& chat = chat_of(s_.client, id);
  auto is_leaf = [&](const Bytes& key) {
    return std::any_of(after.begin(), after.end(), [&](const Leaf& l) { return l.device_key == key; });
  };
  bool devices_changed = false;
  auto& rs = chat.recipients;
  // Recipients are matched by device key, so devices that stay keep the mailbox and token already
  // learnt.
  auto gone = std::remove_if(rs.begin(), rs.end(),
                             [&](const account::Recipient& r) { return !is_leaf(r.device_key); });
  // Compared before the erase, which invalidates the iterator.
  devices_changed = gone != rs.end();
  rs.erase(gone, rs.end());
  for (std::uint32_t i = 0; i < g.tree().leaf_count(); ++i) {
    const mls::LeafNode* leaf = g.tree().leaf(i);
    if (!leaf || i == g.own_leaf()) continue;
    if (std::any_of(rs.begin(), rs.end(),
                    [&](const account::Recipient& r) { return r.device_key == leaf->signature_key; }))
      continue;
    // A leaf that does not decode or is not certified gets no recipient entry, so nothing is
    // addressed to it, but the commit still applies.
    account::MemberIdentity member;
    try {
      member = identity_of(*leaf);
    } catch (const account::Error&) {
      continue;
    }
    if (!certified(*leaf, member)) continue;
    rs.push_back(account::Recipient{member.username, leaf->signature_key, member.root_key, {}, {}});
    devices_changed = true;
  }
  // Compares accounts, not devices: when bob adds a second phone both name lists are equal, and
  // the change is reported as Updated instead of Members.
  std::vector<std::string> was = usernames(before), is = usernames(after);
  event::Members members{id, by, missing_from(is, was), missing_from(was, is)};
  if (!members.added.empty() || !members.removed.empty())
    out_.events.push_back(std::move(members));
  else if (devices_changed)
    out_.events.push_back(event::Updated{id});
  // The replay loads the group from the client, so the new epoch has to be filed first.
  store_group(s_, g);
  process_pending(id);
}

void Receiver::process_pending(const std::string& id) {
  account::ChatRecord& chat = chat_of(s_.client, id);
  // The list is emptied first because a replayed message may be parked again. At epoch 5 with an
  // epoch 6 text ahead of the epoch 5 commit, the text is parked anew, then the commit reaches 6
  // and its own replay delivers it.
  std::vector<Bytes> pending = std::move(chat.pending);
  chat.pending.clear();
  for (const Bytes& m : pending) {
    // A replayed message can drop the chat; the remaining ones then have no group to run in.
    if (!find_chat(s_.client, id)) break;
    try_message(s_, m, out_);
  }
}

// A circle join request addressed to this account; one that does not verify gives no event.
void join_request(Session& s, ByteView request, ReceiveResult& out) {
  frames::SignedObject o;
  try {
    codec::Reader r(request);
    o = frames::read_signed_object(r);
    // Bytes left over after the signed object make the request malformed.
    if (!r.at_end()) throw account::Error(account::errors::kMalformedData);
  } catch (const codec::Error&) {
    throw account::Error(account::errors::kMalformedData);
  }
  if (std::optional<social::VerifiedJoinRequest> v = social::verify_join_request(o, s.client.username()))
    out.events.push_back(event::JoinRequest{v->requester, v->fingerprint});
}

}  // namespace

ReceiveResult receive(Session& s, ByteView bytes) {
  Envelope e = decode_envelope(bytes);
  ReceiveResult out;
  if (const auto* m = std::get_if<envelope::Message>(&e)) {
    // A message is applied to copies of its group and record, filed only once it succeeded:
    // no copy of the whole client is needed.
    Receiver(s, out).message(m->message);
    return out;
  }
  if (const auto* j = std::get_if<envelope::JoinRequest>(&e)) {
    join_request(s, j->request, out);
    return out;
  }
  // Joining consumes a key package before the members are checked: on a copy of the client.
  return all_or_nothing(s, [&](Session& t) {
    Receiver r(t, out);
    if (const auto* w = std::get_if<envelope::Welcome>(&e))
      r.welcome(w->welcome, {});
    else
      r.welcome(std::get<envelope::Invite>(e).welcome, std::get<envelope::Invite>(e).messages);
    return std::move(out);
  });
}

}  // namespace velt::messaging
