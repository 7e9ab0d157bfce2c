// The raw group engine as JavaScript sees it in the test build of the module
// (VELT_WASM_TEST_EXPORTS=ON, velt_wasm_test.wasm): the interop tests against ts-mls and the
// Node benchmarks drive it here. The product module never contains these exports.
//
// A member is one device with its own key store and signature key, and at most one group.
// Every function takes the member's number first: mlstest_<name>(member, ...).
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "boundary/export.h"
#include "crypto/random.h"
#include "mls/group/group.h"
#include "mls/wire/message.h"

namespace {

using velt::Bytes;
using velt::wasm::Args;
using velt::wasm::Record;
using velt::wasm::Value;
namespace mls = velt::mls;

std::uint64_t wall_clock() { return static_cast<std::uint64_t>(std::time(nullptr)); }

struct Member {
  Bytes identity;
  Bytes signature_seed = velt::crypto::random_bytes(32);
  mls::MemoryKeyStore store;
  std::optional<mls::Group> group;
  std::shared_ptr<const mls::KeyPackageMaker> maker;  // prepared at the first key package

  const mls::KeyPackageMaker& key_packages() {
    if (!maker) maker = std::make_shared<const mls::KeyPackageMaker>(identity, signature_seed);
    return *maker;
  }

  mls::Group& joined() {
    if (!group) throw std::runtime_error("this member is in no group");
    return *group;
  }
};

velt::wasm::HandleTable<Member>& members() {
  static velt::wasm::HandleTable<Member> table;
  return table;
}

std::uint32_t u32_arg(const Value& v, std::string_view name) {
  if (v.kind != Value::Kind::Number || !(v.number >= 0 && v.number <= 4294967295.0) ||
      v.number != static_cast<double>(static_cast<std::uint32_t>(v.number)))
    throw std::invalid_argument(std::string(name) + " must be an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(v.number);
}

std::uint32_t handle_arg(const Args& args) { return u32_arg(args.at(0), "member"); }
Member& member(const Args& args) { return members().get(handle_arg(args)); }

// An optional boolean field of a spec record, true when absent.
bool flag(const Value& spec, const char* name) {
  const Value* v = spec.get(name);
  if (!v || v->is_null()) return true;
  if (v->kind != Value::Kind::Bool) throw std::invalid_argument(std::string(name) + " must be a boolean");
  return v->boolean;
}

mls::KeyPackage key_package_of(velt::ByteView message) {
  mls::MLSMessage m = mls::decode_message(message);
  const mls::KeyPackage* kp = m.get<mls::KeyPackage>();
  if (!kp) throw std::invalid_argument("expected a KeyPackage message");
  return *kp;
}

Value sender_value(const mls::Sender& s) {
  if (s.sender_type != mls::SenderType::member) return Value::null();
  return Value::of(static_cast<double>(s.index));
}

}  // namespace

// mlstest_newMember(identity): a new device, with the basic credential `identity`.
VELT_FREE_FUNCTION(mlstest_newMember) {
  auto m = std::make_unique<Member>();
  const std::string& id = args.text(0, "identity");
  m->identity.assign(id.begin(), id.end());
  return Value::of(static_cast<double>(members().adopt(std::move(m))));
}

// A copy of the member, its key store and group included (benchmarks repeat one step on copies).
VELT_FREE_FUNCTION(mlstest_clone) {
  return Value::of(static_cast<double>(members().adopt(std::make_unique<Member>(member(args)))));
}

VELT_FREE_FUNCTION(mlstest_free) {
  members().release(handle_arg(args));
  return Value::null();
}

// A KeyPackage MLSMessage; its private halves stay in the member's key store.
VELT_FREE_FUNCTION(mlstest_keyPackage) {
  Member& m = member(args);
  mls::KeyPackageBundle b = m.key_packages().make(wall_clock());
  mls::store_key_package(m.store, b);
  return Value::of(mls::encode_message(mls::MLSMessage{mls::kMls10, b.key_package}));
}

VELT_FREE_FUNCTION(mlstest_createGroup) {
  Member& m = member(args);
  if (m.group) throw std::runtime_error("this member is already in a group");
  mls::KeyPackageBundle own = m.key_packages().make(wall_clock());
  m.group = mls::Group::create(args.bytes(1, "groupId"), own, mls::GroupConfig::velt(wall_clock));
  return Value::null();
}

// Joins from a Welcome MLSMessage addressed to one of the member's key packages.
VELT_FREE_FUNCTION(mlstest_join) {
  Member& m = member(args);
  if (m.group) throw std::runtime_error("this member is already in a group");
  m.group = mls::Group::join(args.bytes(1, "welcome"), m.store, mls::GroupConfig::velt(wall_clock),
                             mls::PskStore{});
  return Value::null();
}

// mlstest_commit(member, {adds?: KeyPackage messages, removes?: leaf indexes, path?, merge?}):
// commits those proposals, with a path unless `path` is
// false (one is still added where required), and merges the commit at once unless `merge` is
// false (it then stays staged). Returns {commit, welcome?}.
VELT_FREE_FUNCTION(mlstest_commit) {
  Member& m = member(args);
  mls::Group& g = m.joined();
  const Value& spec = args.record(1, "spec");
  std::vector<mls::Proposal> proposals;
  if (const Value* adds = spec.get("adds"); adds && !adds->is_null()) {
    if (adds->kind != Value::Kind::List) throw std::invalid_argument("adds must be a list");
    for (const Value& a : adds->list) {
      if (a.kind != Value::Kind::Bytes) throw std::invalid_argument("adds must hold bytes");
      proposals.push_back(mls::Proposal{mls::Add{key_package_of(a.bytes)}});
    }
  }
  if (const Value* removes = spec.get("removes"); removes && !removes->is_null()) {
    if (removes->kind != Value::Kind::List) throw std::invalid_argument("removes must be a list");
    for (const Value& r : removes->list)
      proposals.push_back(mls::Proposal{mls::Remove{u32_arg(r, "removes")}});
  }
  mls::OutgoingCommit out = g.commit(proposals, mls::PskStore{}, flag(spec, "path"));
  if (flag(spec, "merge")) g.merge_pending_commit();
  Record r{{"commit", Value::of(std::move(out.commit))}};
  if (out.welcome) r.emplace_back("welcome", Value::of(std::move(*out.welcome)));
  return Value::of(std::move(r));
}

// Processes one MLSMessage: {kind: "application"|"proposal"|"commit"|"ownCommit", sender, data?,
// removed}. A standalone proposal is dropped ("proposal", nothing kept).
VELT_FREE_FUNCTION(mlstest_process) {
  Member& m = member(args);
  mls::Received got = m.joined().process(args.bytes(1, "message"));
  static constexpr const char* kinds[] = {"application", "proposal", "commit", "ownCommit"};
  Record r{{"kind", Value::of(kinds[static_cast<int>(got.kind)])},
           {"sender", sender_value(got.sender)},
           {"removed", Value::of(got.removed)}};
  if (got.kind == mls::Received::Kind::application)
    r.emplace_back("data", Value::of(std::move(got.application_data)));
  return Value::of(std::move(r));
}

// An application message (PrivateMessage) carrying `data`.
VELT_FREE_FUNCTION(mlstest_protect) {
  Member& m = member(args);
  return Value::of(m.joined().protect_application(args.bytes(1, "data")));
}

// MLS-Exporter of the current epoch: mlstest_exporter(member, label, context, length).
VELT_FREE_FUNCTION(mlstest_exporter) {
  Member& m = member(args);
  double length = args.number(3, "length");
  if (!(length >= 0 && length <= 1024) || length != static_cast<double>(static_cast<int>(length)))
    throw std::invalid_argument("length must be a whole number of at most 1024");
  velt::crypto::SecretBytes s = m.joined().exporter(args.text(1, "label"), args.bytes(2, "context"),
                                                    static_cast<std::size_t>(length));
  return Value::of(Bytes(s.view().begin(), s.view().end()));
}

// {epoch, ownLeaf, members, epochAuthenticator, groupId}
VELT_FREE_FUNCTION(mlstest_state) {
  const mls::Group& g = member(args).joined();
  return Value::of(Record{{"epoch", Value::of(static_cast<double>(g.epoch()))},
                          {"ownLeaf", Value::of(static_cast<double>(g.own_leaf()))},
                          {"epochAuthenticator", Value::of(g.epoch_authenticator())},
                          {"groupId", Value::of(g.group_id())}});
}

// The group's saved state, and the group replaced by one restored from such bytes (a restart).
VELT_FREE_FUNCTION(mlstest_save) { return Value::of(member(args).joined().save()); }

VELT_FREE_FUNCTION(mlstest_restore) {
  Member& m = member(args);
  m.group = mls::Group::restore(args.bytes(1, "saved"), wall_clock);
  return Value::null();
}
