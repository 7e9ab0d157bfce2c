#include "boundary/chat_records.h"

#include "account/errors.h"
#include "boundary/record_reader.h"
#include "codec/numbers.h"

namespace velt::wasm::records {

namespace msg = velt::messaging;

msg::Session session(VeltClient& self) { return msg::Session{self.account, msg::system_clock()}; }

void malformed() { throw velt::account::Error(velt::account::errors::kMalformedData); }

static const List& list_field(const RecordReader& r, const char* name) {
  return r.typed(r.need(name), Value::Kind::List, name).list;
}

// --- directory records in -------------------------------------------------------------------

msg::DirectoryAccount account_in(const Value& v, const std::string& where) {
  RecordReader r(v, where);
  msg::DirectoryAccount a;
  a.username = r.text("username");
  a.root_key = r.bytes("rootKey");
  const List& devices = list_field(r, "devices");
  for (std::size_t i = 0; i < devices.size(); ++i) {
    RecordReader d(devices[i], where + ".devices[" + std::to_string(i) + "]");
    a.devices.push_back(msg::DirectoryDevice{d.bytes("deviceKey"), d.bytes("mailbox"),
                                             d.bytes("certificate"), d.opt_text("label").value_or("")});
  }
  return a;
}

std::vector<msg::ClaimedPackage> packages_in(const Value& v, const std::string& where) {
  if (v.kind != Value::Kind::List) throw std::invalid_argument(where + ": expected a list");
  std::vector<msg::ClaimedPackage> out;
  for (std::size_t i = 0; i < v.list.size(); ++i) {
    RecordReader p(v.list[i], where + "[" + std::to_string(i) + "]");
    out.push_back(msg::ClaimedPackage{p.bytes("deviceKey"), p.bytes("keyPackage")});
  }
  return out;
}

// --- content items in and out ---------------------------------------------------------------

static const char* const kKinds[] = {"photo", "video", "file", "voice"};

static msg::Attachment attachment_in(const RecordReader& r) {
  msg::Attachment a;
  std::string kind = r.text("kind");
  std::size_t k = 0;
  while (k < 4 && kind != kKinds[k]) ++k;
  if (k == 4) malformed();
  a.kind = static_cast<msg::AttachmentKind>(k);
  a.blob = r.text("blob");
  a.key = r.bytes("key");
  a.mime = r.text("mime");
  a.name = r.text("name");
  a.size = velt::codec::u32_from_number(r.number("size"));
  a.width = velt::codec::u32_from_number(r.number("width"));
  a.height = velt::codec::u32_from_number(r.number("height"));
  a.duration_ms = velt::codec::u32_from_number(r.number("durationMs"));
  a.preview = r.bytes("preview");
  a.waveform = r.bytes("waveform");
  return a;
}

static msg::Content content_read(const Value& v) {
  RecordReader r(v, "content");
  auto u64 = [&](const char* name) { return velt::codec::u64_from_number(r.number(name)); };
  std::string type = r.text("type");
  if (type == "message") {
    msg::content::Message m;
    m.id = r.text("id");
    m.text = r.text("text");
    m.sent_at = u64("sentAt");
    m.reply_to = r.opt_text("replyTo");
    if (const Value* a = r.field("attachment")) m.attachment = attachment_in(RecordReader(*a, "attachment"));
    return m;
  }
  if (type == "react") {
    const Value& on = r.typed(r.need("on"), Value::Kind::Bool, "on");
    return msg::content::React{r.text("target"), r.text("emoji"), on.boolean};
  }
  if (type == "edit") return msg::content::Edit{r.text("target"), r.text("text"), u64("editedAt")};
  if (type == "delete") return msg::content::Delete{r.text("target")};
  if (type == "typing") return msg::content::Typing{u64("at")};
  if (type == "read") return msg::content::Read{r.text("upTo"), u64("at")};
  malformed();
}

// An unreadable item is "malformed data", like one that breaks the content rules.
msg::Content content_in(const Value& v) {
  try {
    return content_read(v);
  } catch (const std::invalid_argument&) {
    malformed();
  }
}

// Numbers of received items may exceed 2^53 (a typing time is any unsigned number): they
// cross as the nearest double.
static Value num(std::uint64_t v) { return Value::of(static_cast<double>(v)); }
static Value text(const std::string& s) { return Value::of(s); }
template <std::size_t N>
static Value bytes(const std::array<std::uint8_t, N>& a) {
  return Value::of(Bytes(a.begin(), a.end()));
}

static Value attachment_out(const msg::Attachment& a) {
  return Value::of(Record{{"kind", text(kKinds[static_cast<int>(a.kind)])},
                          {"blob", text(a.blob)},
                          {"key", Value::of(a.key)},
                          {"mime", text(a.mime)},
                          {"name", text(a.name)},
                          {"size", num(a.size)},
                          {"width", num(a.width)},
                          {"height", num(a.height)},
                          {"durationMs", num(a.duration_ms)},
                          {"preview", Value::of(a.preview)},
                          {"waveform", Value::of(a.waveform)}});
}

Value content_out(const msg::Content& c) {
  struct Out {
    Value operator()(const msg::content::Message& m) const {
      return Value::of(Record{{"type", text("message")},
                              {"id", text(m.id)},
                              {"text", text(m.text)},
                              {"sentAt", num(m.sent_at)},
                              {"replyTo", m.reply_to ? text(*m.reply_to) : Value::null()},
                              {"attachment", m.attachment ? attachment_out(*m.attachment) : Value::null()}});
    }
    Value operator()(const msg::content::React& x) const {
      return Value::of(Record{{"type", text("react")}, {"target", text(x.target)},
                              {"emoji", text(x.emoji)}, {"on", Value::of(x.on)}});
    }
    Value operator()(const msg::content::Edit& x) const {
      return Value::of(Record{{"type", text("edit")}, {"target", text(x.target)},
                              {"text", text(x.text)}, {"editedAt", num(x.edited_at)}});
    }
    Value operator()(const msg::content::Delete& x) const {
      return Value::of(Record{{"type", text("delete")}, {"target", text(x.target)}});
    }
    Value operator()(const msg::content::Typing& x) const {
      return Value::of(Record{{"type", text("typing")}, {"at", num(x.at)}});
    }
    Value operator()(const msg::content::Read& x) const {
      return Value::of(Record{{"type", text("read")}, {"upTo", text(x.up_to)}, {"at", num(x.at)}});
    }
  };
  return std::visit(Out{}, c);
}

// --- results out ----------------------------------------------------------------------------

Value outgoing_out(const std::vector<msg::Outgoing>& out) {
  List l;
  for (const msg::Outgoing& o : out) {
    Record r{{"to", bytes(o.to)}};
    if (o.token) r.emplace_back("token", bytes(*o.token));
    r.emplace_back("payload", Value::of(o.payload));
    l.push_back(Value::of(std::move(r)));
  }
  return Value::of(std::move(l));
}

Value send_result_out(const msg::SendResult& s) {
  Record r;
  if (s.chat_id) r.emplace_back("chatId", text(*s.chat_id));
  r.emplace_back("register", Value::of(s.register_hashes));
  r.emplace_back("outgoing", outgoing_out(s.outgoing));
  return Value::of(std::move(r));
}

Value contacts_out(const std::vector<msg::Contact>& cs) {
  List l;
  for (const msg::Contact& c : cs)
    l.push_back(Value::of(Record{{"username", text(c.username)}, {"fingerprint", text(c.fingerprint)}}));
  return Value::of(std::move(l));
}

void group_out(Record& r, const std::optional<velt::account::GroupInfo>& g) {
  if (g) r.emplace_back("group", Value::of(Record{{"title", text(g->title)}, {"owner", text(g->owner)}}));
}

Value names_out(const std::vector<std::string>& names) {
  List l;
  for (const std::string& n : names) l.push_back(text(n));
  return Value::of(std::move(l));
}

Value event_out(const msg::Event& e) {
  struct Out {
    Value operator()(const msg::event::Joined& x) const {
      Record r{{"type", text("joined")}, {"chatId", text(x.chat_id)}, {"members", contacts_out(x.members)}};
      group_out(r, x.group);
      return Value::of(std::move(r));
    }
    Value operator()(const msg::event::Message& x) const {
      return Value::of(Record{{"type", text("message")}, {"chatId", text(x.chat_id)},
                              {"from", text(x.from)}, {"text", text(x.text)}, {"sentAt", num(x.sent_at)}});
    }
    Value operator()(const msg::event::ContentItem& x) const {
      return Value::of(Record{{"type", text("content")}, {"chatId", text(x.chat_id)},
                              {"from", text(x.from)}, {"content", content_out(x.content)}});
    }
    Value operator()(const msg::event::Accepted& x) const {
      return Value::of(Record{{"type", text("accepted")}, {"chatId", text(x.chat_id)}});
    }
    Value operator()(const msg::event::Members& x) const {
      return Value::of(Record{{"type", text("members")}, {"chatId", text(x.chat_id)}, {"by", text(x.by)},
                              {"added", names_out(x.added)}, {"removed", names_out(x.removed)}});
    }
    Value operator()(const msg::event::Left& x) const {
      return Value::of(Record{{"type", text("left")}, {"chatId", text(x.chat_id)}, {"username", text(x.username)}});
    }
    Value operator()(const msg::event::Removed& x) const {
      return Value::of(Record{{"type", text("removed")}, {"chatId", text(x.chat_id)}, {"by", text(x.by)}});
    }
    Value operator()(const msg::event::Keys& x) const {
      List keys;
      for (const msg::payload::KeyEntry& k : x.keys)
        keys.push_back(Value::of(Record{{"post", text(k.post)}, {"key", bytes(k.key)}}));
      return Value::of(Record{{"type", text("keys")}, {"chatId", text(x.chat_id)}, {"from", text(x.from)},
                              {"keys", Value::of(std::move(keys))}});
    }
    Value operator()(const msg::event::JoinRequest& x) const {
      return Value::of(Record{{"type", text("joinRequest")}, {"username", text(x.username)},
                              {"fingerprint", text(x.fingerprint)}});
    }
    Value operator()(const msg::event::Updated& x) const {
      return Value::of(Record{{"type", text("updated")}, {"chatId", text(x.chat_id)}});
    }
  };
  return std::visit(Out{}, e);
}

std::optional<std::string> opt_text_arg(const Args& args, std::size_t i, const char* name) {
  if (args.at(i).is_null()) return std::nullopt;
  return args.text(i, name);
}


std::vector<msg::InvitedMember> members_in(const Value& v, const std::string& where) {
  if (v.kind != Value::Kind::List) throw std::invalid_argument(where + ": expected a list");
  std::vector<msg::InvitedMember> out;
  for (std::size_t i = 0; i < v.list.size(); ++i) {
    std::string at = where + "[" + std::to_string(i) + "]";
    RecordReader m(v.list[i], at);
    out.push_back(msg::InvitedMember{account_in(m.need("account"), at + ".account"),
                                     packages_in(m.need("packages"), at + ".packages")});
  }
  return out;
}

Value bytes_out(ByteView b) { return Value::of(Bytes(b.begin(), b.end())); }

}  // namespace velt::wasm::records
