// Exports of the device identity, saved state and signed public objects: the VeltClient
// methods of the account layer.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "boundary/export.h"
#include "boundary/record_reader.h"
#include "client/velt_client.h"
#include "exports/records.h"
#include "codec/numbers.h"
#include "frames/client_frames.h"
#include "messaging/key_packages.h"
#include "social/signed.h"

namespace {

using velt::Bytes;
using velt::wasm::Args;
using velt::wasm::clients;
using velt::wasm::Record;
using velt::wasm::RecordReader;
using velt::wasm::Value;
using velt::wasm::VeltClient;

Value adopt(velt::account::Client c) {
  return Value::client(clients().adopt(std::make_unique<VeltClient>(std::move(c))));
}

using velt::wasm::bytes_v;


velt::social::MediaSpec media_spec(const Value& v, const std::string& where) {
  RecordReader r(v, where);
  velt::social::MediaSpec m;
  m.blob = r.text("blob");
  m.key = r.bytes("key");
  m.mime = r.text("mime");
  m.width = r.number("width");
  m.height = r.number("height");
  m.duration_ms = r.number("durationMs");
  m.size = r.number("size");
  m.preview = r.bytes("preview");
  return m;
}

std::optional<velt::social::MediaSpec> opt_media(const RecordReader& r, const char* name, const std::string& where) {
  const Value* f = r.field(name);
  if (!f) return std::nullopt;
  return media_spec(*f, where + "." + name);
}

}  // namespace

VELT_FREE_FUNCTION(veltclient_newDevice) { return adopt(velt::account::Client::new_device()); }

VELT_FREE_FUNCTION(veltclient_load) { return adopt(velt::account::Client::load(args.bytes(0, "saved"))); }

VELT_CLIENT_METHOD(VeltClient, clients, save) { return Value::of(self.account.save()); }

VELT_CLIENT_METHOD(VeltClient, clients, initAccount) {
  velt::account::NewAccount a = self.account.init_account(args.text(0, "username"));
  return Value::of(Record{{"rootKey", bytes_v(a.root_key)}, {"certificate", bytes_v(a.certificate)}});
}

VELT_CLIENT_METHOD(VeltClient, clients, username) { return Value::of(self.account.username()); }
VELT_CLIENT_METHOD(VeltClient, clients, deviceKey) { return bytes_v(self.account.device_key()); }
VELT_CLIENT_METHOD(VeltClient, clients, fingerprint) { return Value::of(self.account.fingerprint()); }
VELT_CLIENT_METHOD(VeltClient, clients, isActive) { return Value::of(self.account.is_active()); }

VELT_CLIENT_METHOD(VeltClient, clients, frameAuth) {
  return Value::of(self.account.frame_auth(velt::codec::u32_from_number(args.number(0, "request")),
                                           args.bytes(1, "challenge")));
}

VELT_CLIENT_METHOD(VeltClient, clients, revokeSignature) {
  return bytes_v(self.account.revoke_signature(args.bytes(0, "deviceKey")));
}

// The one place the core reads the clock: key package lifetimes start from it.
VELT_CLIENT_METHOD(VeltClient, clients, framePublishKeyPackages) {
  std::uint32_t request = velt::codec::u32_from_number(args.number(0, "request"));
  std::uint32_t count = velt::codec::u32_from_number(args.number(1, "count"));
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return Value::of(velt::messaging::frame_publish_key_packages(
      self.account, request, count, static_cast<std::uint64_t>(now)));
}

velt::social::PostSpec velt::wasm::read_post_spec(const Value& v) {
  RecordReader r(v, "invalid PostSpec");
  velt::social::PostSpec spec;
  spec.text = r.text("text");
  spec.reply_to = r.opt_text("replyTo");
  spec.quote_of = r.opt_text("quoteOf");
  spec.repost_of = r.opt_text("repostOf");
  if (const Value* media = r.field("media")) {
    r.typed(*media, Value::Kind::List, "media");
    for (std::size_t i = 0; i < media->list.size(); ++i)
      spec.media.push_back(media_spec(media->list[i], "invalid PostSpec.media[" + std::to_string(i) + "]"));
  }
  spec.sensitive = r.flag("sensitive");
  spec.created = r.number("created");
  return spec;
}

VELT_CLIENT_METHOD(VeltClient, clients, signPost) {
  velt::social::SignedPost p = velt::social::sign_post(self.account, velt::wasm::read_post_spec(args.at(0)));
  return Value::of(Record{{"id", Value::of(p.id)}, {"signed", Value::of(std::move(p.signed_object))}});
}

VELT_CLIENT_METHOD(VeltClient, clients, signAction) {
  return Value::of(velt::social::sign_action(self.account, args.text(0, "action"), args.text(1, "target"),
                                             args.number(2, "at")));
}

VELT_CLIENT_METHOD(VeltClient, clients, signProfile) {
  const std::string where = "invalid ProfileSpec";
  RecordReader r(args.at(0), where);
  velt::social::ProfileSpec spec;
  spec.display_name = r.opt_text("displayName").value_or("");
  spec.bio = r.opt_text("bio").value_or("");
  spec.avatar = opt_media(r, "avatar", where);
  spec.banner = opt_media(r, "banner", where);
  if (const Value* f = r.field("following")) {
    r.typed(*f, Value::Kind::List, "following");
    std::vector<std::string> names;
    for (const Value& n : f->list) {
      if (n.kind != Value::Kind::Text) throw std::invalid_argument(where + ": `following` must hold strings");
      names.push_back(n.text);
    }
    spec.following = std::move(names);
  }
  spec.updated = r.number("updated");
  return Value::of(velt::social::sign_profile(self.account, spec));
}
