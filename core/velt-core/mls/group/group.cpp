#include "mls/group/group.h"

#include <algorithm>
#include <set>

#include "crypto/random.h"
#include "crypto/sha2.h"
#include "mls/error.h"
#include "mls/group/group_errors.h"
#include "mls/message_protection.h"
#include "mls/suite.h"
#include "mls/tls.h"
#include "mls/transcript.h"
#include "mls/tree/validation.h"
#include "mls/tree_math.h"
#include "mls/welcome_crypto.h"

namespace velt::mls {

namespace tm = tree_math;

namespace {

constexpr std::uint8_t kStateVersion = 2;

Bytes digest(ByteView message) {
  auto h = crypto::sha256(message);
  return Bytes(h.begin(), h.end());
}

bool path_required_type(ProposalType t) {
  return t == proposal_type::update || t == proposal_type::remove ||
         t == proposal_type::external_init || t == proposal_type::group_context_extensions;
}

GroupContext provisional(const GroupContext& old, const Bytes& tree_hash,
                         const Extensions& extensions) {
  GroupContext c = old;
  c.epoch = old.epoch + 1;
  c.tree_hash = tree_hash;
  c.extensions = extensions;
  return c;
}

bool listed(const std::vector<std::uint16_t>& v, std::uint16_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Whether a member can live with these group context extensions (RFC 9420 §7.2, §11.1).
bool leaf_supports_extensions(const LeafNode& leaf, const Extensions& extensions) {
  const Capabilities& caps = leaf.capabilities;
  for (const Extension& e : extensions)
    if (e.extension_type > 5 && !listed(caps.extensions, e.extension_type)) return false;
  if (const Extension* rc = find_extension(extensions, extension_type::required_capabilities)) {
    RequiredCapabilities req = extension_value<RequiredCapabilities>(*rc);
    for (ExtensionType t : req.extension_types)
      if (t > 5 && !listed(caps.extensions, t)) return false;
    for (ProposalType t : req.proposal_types)
      if (t > 7 && !listed(caps.proposals, t)) return false;
    for (CredentialType t : req.credential_types)
      if (!listed(caps.credentials, t)) return false;
  }
  return true;
}

}  // namespace

// The tree and context after a commit's proposals, before its path.
struct Group::Applied {
  GroupTree tree;
  Extensions extensions;
  std::vector<PreSharedKeyID> psks;
  std::vector<std::pair<std::uint32_t, const KeyPackage*>> added;  // leaf, key package
  bool path_required = false;
  bool removes_us = false;
  std::vector<Proposal> owned;

  std::vector<std::uint32_t> joiners() const {
    std::vector<std::uint32_t> out;
    for (const auto& added_leaf : added) out.push_back(added_leaf.first);
    return out;
  }  // keeps by-reference proposals alive for `added`
};

Group::Group(const Group& o)
    : config_(o.config_),
      context_(o.context_),
      tree_(o.tree_),
      own_leaf_(o.own_leaf_),
      signature_key_(o.signature_key_),
      signer_(o.signer_),
      secrets_(o.secrets_),
      secret_tree_(o.secret_tree_),
      interim_transcript_hash_(o.interim_transcript_hash_),
      proposals_(o.proposals_),
      past_(o.past_),
      resumption_psks_(o.resumption_psks_),
      active_(o.active_),
      own_commits_(o.own_commits_),
      pending_(o.pending_ ? std::make_unique<Group>(*o.pending_) : nullptr) {}

Group& Group::operator=(const Group& o) {
  if (this != &o) {
    Group copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Group::Group(Group&&) noexcept = default;
Group& Group::operator=(Group&&) noexcept = default;
Group::~Group() = default;

std::optional<std::uint64_t> Group::now() const {
  if (!config_.clock) return std::nullopt;
  return config_.clock();
}

const crypto::Ed25519Signer& Group::signer() const {
  if (!signer_)
    signer_ = std::make_shared<const crypto::Ed25519Signer>(signer_of(signature_key_.view()));
  return *signer_;
}

SignatureKeyOf Group::member_keys() const {
  return [this](const Sender& s) -> Bytes {
    if (s.sender_type != SenderType::member) throw Error(err::bad_sender);
    const LeafNode* l = tree_.leaf(s.index);
    if (!l) throw Error(err::bad_sender);
    return l->signature_key;
  };
}

crypto::SecretBytes Group::exporter(std::string_view label, ByteView context,
                                    std::size_t length) const {
  return mls_exporter(secrets_.exporter_secret.view(), label, context, length);
}

// ---- creating and joining ----

Group Group::create(ByteView group_id, const KeyPackageBundle& own, GroupConfig config) {
  Group g;
  g.config_ = std::move(config);
  g.tree_ = GroupTree(Tree(own.key_package.leaf_node), 0,
                      own.secrets.encryption_private_key.view());
  g.own_leaf_ = 0;
  g.signature_key_ = own.secrets.signature_private_key;
  g.context_.group_id.assign(group_id.begin(), group_id.end());
  g.context_.epoch = 0;
  g.context_.tree_hash = g.tree_.tree_hash();
  // A fresh random epoch secret, reached through a random joiner secret.
  crypto::SecretBytes joiner(crypto::random_bytes(kHashSize));
  g.secrets_ = epoch_secrets(joiner.view(), {}, encode(g.context_));
  Bytes tag = confirmation_tag(g.secrets_.confirmation_key.view(), {});
  g.interim_transcript_hash_ = interim_transcript_hash({}, tag);
  g.secret_tree_ = SecretTree(g.secrets_.encryption_secret.view(), 1, g.config_.ratchet);
  return g;
}

Group Group::join(const Welcome& welcome, const KeyPackage& key_package,
                  const KeyPackagePrivate& secrets, GroupConfig config, const PskStore& psks,
                  const RatchetTree* tree) {
  if (welcome.cipher_suite != kCipherSuite) throw Error(err::unsupported);
  const EncryptedGroupSecrets* entry = welcome.find(key_package_ref(key_package));
  if (!entry) throw Error(err::no_key_package);
  GroupSecrets gs = open_group_secrets(*entry, secrets.init_private_key.view(),
                                       welcome.encrypted_group_info);
  if (gs.joiner_secret.size() != kHashSize) throw Error(err::bad_group_info);

  Group g;
  g.config_ = std::move(config);
  crypto::SecretBytes joiner(gs.joiner_secret);
  crypto::wipe(gs.joiner_secret);
  crypto::SecretBytes psk = g.psk_secret_of(gs.psks, psks);
  crypto::SecretBytes ws = welcome_secret(joiner.view(), psk.view());
  GroupInfo gi = open_group_info(ws.view(), welcome.encrypted_group_info);
  const GroupContext& gc = gi.group_context;
  if (gc.version != kMls10 || gc.cipher_suite != kCipherSuite) throw Error(err::unsupported);

  RatchetTree wire;
  if (const Extension* ext = find_extension(gi.extensions, extension_type::ratchet_tree))
    wire = extension_value<RatchetTree>(*ext);
  else if (tree)
    wire = *tree;
  else
    throw Error(err::bad_tree);
  Tree public_tree = Tree::from_wire(wire);
  if (public_tree.tree_hash() != gc.tree_hash) throw Error(err::bad_tree);
  // Lifetimes of the leaves already in the tree are not held against a joiner: a member
  // who never commits keeps the leaf of its key package, and once that has run out nobody
  // could join the chat any more. Leaves that enter the group are checked when they do.
  validate_tree(public_tree, gc.group_id, TreeCheck{std::nullopt, gc.extensions});
  const LeafNode* signer = public_tree.leaf(gi.signer);
  if (!signer || !verify_group_info(gi, signer->signature_key)) throw Error(err::bad_group_info);
  std::optional<std::uint32_t> own;
  for (std::uint32_t m : public_tree.members())
    if (*public_tree.leaf(m) == key_package.leaf_node) own = m;
  if (!own) throw Error(err::no_key_package);
  GroupTree t(std::move(public_tree), *own, secrets.encryption_private_key.view());

  g.secrets_ = epoch_secrets(joiner.view(), psk.view(), encode(gc));
  if (!verify_confirmation_tag(g.secrets_.confirmation_key.view(), gc.confirmed_transcript_hash,
                               gi.confirmation_tag))
    throw Error(err::bad_confirmation_tag);
  if (gs.path_secret) {
    std::uint32_t ancestor =
        tm::common_ancestor(tm::leaf_to_node(*own), tm::leaf_to_node(gi.signer), t.leaf_count());
    t.implant(ancestor, gs.path_secret->path_secret);
    crypto::wipe(gs.path_secret->path_secret);
  }
  g.tree_ = std::move(t);
  g.own_leaf_ = *own;
  g.signature_key_ = secrets.signature_private_key;
  g.context_ = gc;
  g.interim_transcript_hash_ = interim_transcript_hash(gc.confirmed_transcript_hash,
                                                       gi.confirmation_tag);
  g.secret_tree_ =
      SecretTree(g.secrets_.encryption_secret.view(), g.tree_.leaf_count(), g.config_.ratchet);
  return g;
}

Group Group::join(ByteView welcome_message, KeyStore& store, GroupConfig config,
                  const PskStore& psks, const RatchetTree* tree) {
  MLSMessage m = decode_message(welcome_message);
  const Welcome* w = m.get<Welcome>();
  if (m.version != kMls10 || !w) throw Error(err::malformed);
  for (const EncryptedGroupSecrets& e : w->secrets) {
    std::optional<KeyPackageBundle> kp = find_key_package(store, e.new_member);
    if (!kp) continue;
    Group g = join(*w, kp->key_package, kp->secrets, std::move(config), psks, tree);
    store.erase(key_package_store_key(e.new_member));
    return g;
  }
  throw Error(err::no_key_package);
}

// ---- receiving ----

Received Group::receive_application(const PrivateMessage& pv) {
  // Unprotecting is all-or-nothing on its own: the key is marked used only once every
  // check has passed, so no copy of the group is needed here.
  AuthenticatedContent ac;
  if (pv.epoch == context_.epoch) {
    ac = unprotect_private(pv, context_, {secrets_.sender_data_secret.view(), secret_tree_},
                           member_keys());
  } else {
    // Late messages of an epoch we still remember.
    auto it = std::find_if(past_.begin(), past_.end(),
                           [&](const PastEpoch& p) { return p.context.epoch == pv.epoch; });
    if (it == past_.end()) throw Error(err::wrong_epoch);
    PastEpoch& past = *it;
    SignatureKeyOf keys = [&past](const Sender& s) -> Bytes {
      auto k = past.signature_keys.find(s.index);
      if (s.sender_type != SenderType::member || k == past.signature_keys.end())
        throw Error(err::bad_sender);
      return k->second;
    };
    ac = unprotect_private(pv, past.context, {past.sender_data_secret.view(), past.secret_tree},
                           keys);
  }
  Received r;
  r.kind = Received::Kind::application;
  r.sender = ac.content.sender;
  r.authenticated_data = std::move(ac.content.authenticated_data);
  r.application_data = std::move(*std::get_if<Bytes>(&ac.content.body));
  return r;
}

Received Group::process(ByteView message, const PskStore& psks) {
  if (!active_) throw Error(err::removed);
  MLSMessage m = decode_message(message);
  if (m.version != kMls10) throw Error(err::unsupported);
  const PrivateMessage* pv = m.get<PrivateMessage>();
  if (pv && pv->group_id != context_.group_id) throw Error(err::wrong_group);
  if (pv && pv->content_type == ContentType::application) return receive_application(*pv);
  if (is_own_commit(message)) {
    // Our own commit relayed back to us: already applied (or staged) here.
    Received r;
    r.kind = Received::Kind::own_commit;
    r.sender = Sender::member(own_leaf_);
    return r;
  }

  // Handshake messages work on a copy so that a failure anywhere leaves this group
  // untouched. Our staged commit, if any, is set aside rather than copied.
  std::unique_ptr<Group> staged = std::move(pending_);
  std::optional<Group> copy;
  try {
    copy.emplace(*this);
  } catch (...) {
    pending_ = std::move(staged);
    throw;
  }
  pending_ = std::move(staged);
  Group& next = *copy;

  AuthenticatedContent ac;
  if (const PublicMessage* pm = m.get<PublicMessage>()) {
    if (!config_.accept_public_message) throw Error(err::bad_wire_format);
    if (pm->content.group_id != context_.group_id) throw Error(err::wrong_group);
    if (pm->content.epoch != context_.epoch) throw Error(err::wrong_epoch);
    ac = unprotect_public(*pm, next.context_, next.secrets_.membership_key.view(),
                          next.member_keys());
  } else if (pv) {
    if (pv->epoch != context_.epoch) throw Error(err::wrong_epoch);
    ac = unprotect_private(*pv, next.context_,
                           {next.secrets_.sender_data_secret.view(), next.secret_tree_},
                           next.member_keys());
  } else {
    throw Error(err::bad_wire_format);
  }

  Received r;
  r.sender = ac.content.sender;
  r.authenticated_data = ac.content.authenticated_data;
  if (ac.content.content_type() == ContentType::proposal) {
    // Authenticated (its handshake key is used up), then dropped unless cached.
    if (config_.cache_proposals) next.process_proposal(ac);
    r.kind = Received::Kind::proposal;
    // A proposal leaves our staged commit as it was.
    next.pending_ = std::move(pending_);
  } else {
    // A commit from someone else supersedes ours.
    Received c = next.process_commit(ac, psks);
    r.kind = c.kind;
    r.removed = c.removed;
  }
  *this = std::move(next);
  return r;
}

bool Group::is_own_commit(ByteView message) const {
  if (own_commits_.empty() && !pending_) return false;
  const Bytes h = digest(message);
  auto in = [&h](const std::deque<Bytes>& list) {
    return std::find(list.begin(), list.end(), h) != list.end();
  };
  return in(own_commits_) || (pending_ && in(pending_->own_commits_));
}

void Group::check_proposal(const Proposal& p, const Sender& sender) const {
  std::optional<std::uint64_t> when = now();
  if (const Add* a = p.get<Add>()) {
    validate_key_package(a->key_package, when);
    if (!leaf_supports_extensions(a->key_package.leaf_node, context_.extensions))
      throw Error(err::bad_capabilities);
  } else if (const Update* u = p.get<Update>()) {
    if (sender.sender_type != SenderType::member || !tree_.leaf(sender.index))
      throw Error(err::bad_sender);
    validate_leaf_node(tree_.tree(), u->leaf_node, LeafUse::update, context_.group_id,
                       sender.index, LeafCheck{when, context_.extensions});
    if (tree_.has_encryption_key(u->leaf_node.encryption_key)) throw Error(err::duplicate_key);
  } else if (const Remove* rm = p.get<Remove>()) {
    if (!tree_.leaf(rm->removed)) throw Error(err::bad_proposals);
  } else if (const PreSharedKey* psk = p.get<PreSharedKey>()) {
    const PreSharedKeyID& id = psk->psk;
    if (id.psk_nonce.size() != kHashSize) throw Error(err::bad_proposals);
    if (id.psktype == PSKType::resumption && id.usage != ResumptionPSKUsage::application)
      throw Error(err::bad_proposals);
  } else if (const GroupContextExtensions* gce = p.get<GroupContextExtensions>()) {
    if (has_duplicate_extensions(gce->extensions)) throw Error(err::bad_proposals);
    for (std::uint32_t i = 0; i < tree_.leaf_count(); ++i) {
      const LeafNode* l = tree_.leaf(i);
      if (l && !leaf_supports_extensions(*l, gce->extensions))
        throw Error(err::bad_capabilities);
    }
  } else {
    // ReInit and ExternalInit are not part of how Velt groups evolve.
    throw Error(err::unsupported);
  }
}

void Group::process_proposal(const AuthenticatedContent& ac) {
  if (ac.content.sender.sender_type != SenderType::member) throw Error(err::bad_sender);
  const Proposal& p = *ac.content.proposal();
  check_proposal(p, ac.content.sender);
  proposals_.push_back({proposal_ref(ac), p, ac.content.sender});
}

Group::Applied Group::apply_proposals(const Commit& commit, std::uint32_t committer) const {
  Applied a;
  a.tree = tree_;
  a.extensions = context_.extensions;
  a.owned.reserve(commit.proposals.size());

  struct Entry {
    const Proposal* p;
    Sender sender;
  };
  std::vector<Entry> list;
  for (const ProposalOrRef& por : commit.proposals) {
    if (const Proposal* p = por.proposal()) {
      check_proposal(*p, Sender::member(committer));
      a.owned.push_back(*p);
      list.push_back({&a.owned.back(), Sender::member(committer)});
    } else {
      const ProposalRef& ref = *por.reference();
      auto it = std::find_if(proposals_.begin(), proposals_.end(),
                             [&](const CachedProposal& c) { return c.ref == ref; });
      if (it == proposals_.end()) throw Error(err::unknown_proposal);
      a.owned.push_back(it->proposal);
      list.push_back({&a.owned.back(), it->sender});
    }
  }

  // RFC 9420 §12.2.
  std::set<std::uint32_t> touched, removed;
  std::set<Bytes> added_keys, psk_ids;
  int gce_count = 0;
  a.path_required = list.empty();
  for (const Entry& e : list) {
    const Proposal& p = *e.p;
    if (path_required_type(p.proposal_type())) a.path_required = true;
    if (p.get<Update>()) {
      if (e.sender.index == committer || !touched.insert(e.sender.index).second)
        throw Error(err::bad_proposals);
    } else if (const Remove* rm = p.get<Remove>()) {
      if (rm->removed == committer || !touched.insert(rm->removed).second)
        throw Error(err::bad_proposals);
      removed.insert(rm->removed);
    } else if (const Add* ad = p.get<Add>()) {
      if (!added_keys.insert(ad->key_package.leaf_node.signature_key).second)
        throw Error(err::bad_proposals);
    } else if (const PreSharedKey* psk = p.get<PreSharedKey>()) {
      if (!psk_ids.insert(encode(psk->psk)).second) throw Error(err::bad_proposals);
    } else if (p.get<GroupContextExtensions>()) {
      if (++gce_count > 1) throw Error(err::bad_proposals);
    } else {
      throw Error(err::bad_proposals);
    }
  }
  for (const Bytes& key : added_keys) {
    for (std::uint32_t i = 0; i < tree_.leaf_count(); ++i) {
      const LeafNode* l = tree_.leaf(i);
      if (l && l->signature_key == key && !removed.count(i)) throw Error(err::bad_proposals);
    }
  }

  // Applied in the order RFC 9420 §12.3 fixes.
  for (const Entry& e : list)
    if (const auto* g = e.p->get<GroupContextExtensions>()) {
      a.extensions = g->extensions;
      for (std::uint32_t i = 0; i < tree_.leaf_count(); ++i) {
        const LeafNode* l = tree_.leaf(i);
        if (l && !removed.count(i) && !leaf_supports_extensions(*l, a.extensions))
          throw Error(err::bad_capabilities);
      }
    }
  for (const Entry& e : list)
    if (const auto* u = e.p->get<Update>()) a.tree.update_leaf(e.sender.index, u->leaf_node);
  for (const Entry& e : list)
    if (const auto* rm = e.p->get<Remove>()) {
      if (rm->removed == own_leaf_) a.removes_us = true;
      a.tree.remove_leaf(rm->removed);
    }
  for (const Entry& e : list)
    if (const auto* ad = e.p->get<Add>()) {
      const LeafNode& leaf = ad->key_package.leaf_node;
      // Checked against the tree it joins: unique keys, credentials both ways, and the
      // group's required capabilities. Its signature was verified with its key package
      // (check_proposal, or process_proposal for one sent by reference).
      validate_leaf_node(a.tree.tree(), leaf, LeafUse::key_package, context_.group_id,
                         a.tree.leaf_count(), LeafCheck{now(), a.extensions, true});
      if (a.tree.has_encryption_key(leaf.encryption_key)) throw Error(err::duplicate_key);
      a.added.emplace_back(a.tree.add_leaf(leaf), &ad->key_package);
    }
  for (const Entry& e : list)
    if (const auto* psk = e.p->get<PreSharedKey>()) a.psks.push_back(psk->psk);
  return a;
}

crypto::SecretBytes Group::psk_secret_of(const std::vector<PreSharedKeyID>& ids,
                                         const PskStore& psks) const {
  std::vector<PskInput> inputs;
  for (const PreSharedKeyID& id : ids) {
    PskInput in;
    in.id = encode(id);
    if (id.psktype == PSKType::external) {
      const crypto::SecretBytes* s = psks.find(id.psk_id);
      if (!s) throw Error(err::unknown_psk);
      in.secret = *s;
    } else {
      if (id.usage != ResumptionPSKUsage::application || id.psk_group_id != context_.group_id)
        throw Error(err::unknown_psk);
      if (id.psk_epoch == context_.epoch && !secrets_.resumption_psk.view().empty()) {
        in.secret = secrets_.resumption_psk;
      } else {
        auto it = resumption_psks_.find(id.psk_epoch);
        if (it == resumption_psks_.end()) throw Error(err::unknown_psk);
        in.secret = it->second;
      }
    }
    inputs.push_back(std::move(in));
  }
  return psk_secret(inputs);
}

Received Group::process_commit(const AuthenticatedContent& ac, const PskStore& psks) {
  const Sender& sender = ac.content.sender;
  if (sender.sender_type != SenderType::member) throw Error(err::bad_sender);
  if (sender.index == own_leaf_) throw Error(err::own_commit);
  const std::uint32_t committer = sender.index;
  const Commit& commit = *ac.content.commit();

  Applied a = apply_proposals(commit, committer);
  if (a.path_required && !commit.path) throw Error(err::path_required);
  if (commit.path)
    validate_leaf_node(a.tree.tree(), commit.path->leaf_node, LeafUse::commit,
                       context_.group_id, committer, LeafCheck{now(), a.extensions});
  Received r;
  r.kind = Received::Kind::commit;
  if (a.removes_us) {
    // We cannot follow into the next epoch, but the path must still be one the others
    // can merge; then the group is left for the caller to delete.
    if (commit.path) {
      Tree check = a.tree.tree();
      merge_update_path(check, committer, *commit.path);
    }
    active_ = false;
    r.removed = true;
    return r;
  }

  crypto::SecretBytes commit_secret;
  if (commit.path) {
    GroupContext ctx = provisional(context_, {}, a.extensions);
    commit_secret = a.tree.merge_path(committer, *commit.path, ctx, a.joiners());
  }

  GroupContext next = provisional(context_, a.tree.tree_hash(), a.extensions);
  next.confirmed_transcript_hash = confirmed_transcript_hash(
      interim_transcript_hash_,
      confirmed_transcript_hash_input(ac.wire_format, ac.content, ac.auth.signature));
  crypto::SecretBytes psk = psk_secret_of(a.psks, psks);
  Bytes next_encoded = encode(next);
  crypto::SecretBytes joiner =
      joiner_secret(secrets_.init_secret.view(), commit_secret.view(), next_encoded);
  EpochSecrets es = epoch_secrets(joiner.view(), psk.view(), next_encoded);
  if (!verify_confirmation_tag(es.confirmation_key.view(), next.confirmed_transcript_hash,
                               ac.auth.confirmation_tag))
    throw Error(err::bad_confirmation_tag);
  Bytes interim =
      interim_transcript_hash(next.confirmed_transcript_hash, ac.auth.confirmation_tag);

  enter_epoch(std::move(a.tree), std::move(next), std::move(es), std::move(interim));
  return r;
}

void Group::enter_epoch(GroupTree next_tree, GroupContext next_context,
                        EpochSecrets next_secrets, Bytes interim) {
  if (config_.past_epochs > 0) {
    PastEpoch past;
    past.context = context_;
    for (std::uint32_t i = 0; i < tree_.leaf_count(); ++i)
      if (const LeafNode* l = tree_.leaf(i)) past.signature_keys[i] = l->signature_key;
    past.sender_data_secret = secrets_.sender_data_secret;
    past.secret_tree = std::move(secret_tree_);
    past_.push_back(std::move(past));
    while (past_.size() > config_.past_epochs) past_.pop_front();
  }
  if (config_.resumption_psks_kept > 0) {
    resumption_psks_[context_.epoch] = secrets_.resumption_psk;
    while (resumption_psks_.size() > config_.resumption_psks_kept)
      resumption_psks_.erase(resumption_psks_.begin());
  }
  tree_ = std::move(next_tree);
  context_ = std::move(next_context);
  secrets_ = std::move(next_secrets);
  interim_transcript_hash_ = std::move(interim);
  secret_tree_ = SecretTree(secrets_.encryption_secret.view(), tree_.leaf_count(), config_.ratchet);
  proposals_.clear();
}

// ---- sending ----

FramedContent Group::new_content(ContentBody body, ByteView authenticated_data) const {
  FramedContent c;
  c.group_id = context_.group_id;
  c.epoch = context_.epoch;
  c.sender = Sender::member(own_leaf_);
  c.authenticated_data.assign(authenticated_data.begin(), authenticated_data.end());
  c.body = std::move(body);
  return c;
}

WireFormat Group::wire_format_for(const FramedContent& content) const {
  return config_.send_public_handshake && content.content_type() != ContentType::application
             ? WireFormat::public_message
             : WireFormat::private_message;
}

Bytes Group::frame(const FramedContent& content, ByteView confirmation_tag,
                   std::optional<Bytes> signature) {
  const WireFormat wf = wire_format_for(content);
  Bytes sig = signature ? std::move(*signature)
                        : sign_framed_content(wf, content, signer(), context_);
  MLSMessage m;
  if (wf == WireFormat::public_message) {
    m.body = protect_public_signed(content, std::move(sig), context_,
                                   secrets_.membership_key.view(), confirmation_tag);
  } else {
    m.body = protect_private_signed(content, std::move(sig), context_,
                                    {secrets_.sender_data_secret.view(), secret_tree_},
                                    config_.padding_block, confirmation_tag);
  }
  return encode_message(m);
}

Bytes Group::protect_application(ByteView data, ByteView authenticated_data) {
  if (!active_) throw Error(err::removed);
  return frame(new_content(Bytes(data.begin(), data.end()), authenticated_data), {});
}

// The cached proposals that can join `proposals` in one valid commit, by reference and in the
// order received. Removes are tried first, then the most recent update of a leaf, then the
// rest; a proposal that does not fit beside those already chosen is left out (RFC 9420 §12.2:
// the committer drops invalid proposals and picks one of several for the same leaf).
std::vector<ProposalOrRef> Group::cached_that_fit(const std::vector<Proposal>& proposals,
                                                  const PskStore& psks) const {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < proposals_.size(); ++i)
    if (proposals_[i].proposal.get<Remove>()) order.push_back(i);
  for (std::size_t i = proposals_.size(); i-- > 0;)
    if (proposals_[i].proposal.get<Update>()) order.push_back(i);
  for (std::size_t i = 0; i < proposals_.size(); ++i)
    if (!proposals_[i].proposal.get<Remove>() && !proposals_[i].proposal.get<Update>())
      order.push_back(i);

  std::vector<bool> chosen(proposals_.size(), false);
  auto with = [&](std::optional<std::size_t> extra) {
    Commit c;
    for (const Proposal& p : proposals) c.proposals.push_back(ProposalOrRef{p});
    for (std::size_t i = 0; i < proposals_.size(); ++i)
      if (chosen[i] || extra == i) c.proposals.push_back(ProposalOrRef{proposals_[i].ref});
    return c;
  };
  for (std::size_t i : order) {
    try {
      Applied a = apply_proposals(with(i), own_leaf_);
      psk_secret_of(a.psks, psks);
      chosen[i] = true;
    } catch (const Error&) {
      // Left out.
    }
  }
  Commit c = with(std::nullopt);
  c.proposals.erase(c.proposals.begin(), c.proposals.begin() + proposals.size());
  return c.proposals;
}

OutgoingCommit Group::commit(const std::vector<Proposal>& proposals, const PskStore& psks,
                             bool with_path) {
  if (!active_) throw Error(err::removed);
  if (pending_) throw Error(err::pending_commit);
  Commit commit;
  for (const Proposal& p : proposals) commit.proposals.push_back(ProposalOrRef{p});
  if (!proposals_.empty())
    for (ProposalOrRef& ref : cached_that_fit(proposals, psks))
      commit.proposals.push_back(std::move(ref));

  Applied a = apply_proposals(commit, own_leaf_);
  std::optional<CreatedPath> created;
  if (with_path || a.path_required) {
    GroupContext ctx = provisional(context_, {}, a.extensions);
    created = a.tree.create_path(*tree_.leaf(own_leaf_), signer(), ctx,
                                 a.joiners());
    commit.path = created->path;
  }

  FramedContent content = new_content(commit, {});
  const WireFormat wf = wire_format_for(content);
  // Signed once: the transcript hash needs the signature before the framing below uses it.
  Bytes signature = sign_framed_content(wf, content, signer(), context_);
  GroupContext next = provisional(context_, a.tree.tree_hash(), a.extensions);
  next.confirmed_transcript_hash = confirmed_transcript_hash(
      interim_transcript_hash_, confirmed_transcript_hash_input(wf, content, signature));
  crypto::SecretBytes psk = psk_secret_of(a.psks, psks);
  Bytes next_encoded = encode(next);
  crypto::SecretBytes commit_secret = created ? created->commit_secret : crypto::SecretBytes();
  crypto::SecretBytes joiner =
      joiner_secret(secrets_.init_secret.view(), commit_secret.view(), next_encoded);
  EpochSecrets es = epoch_secrets(joiner.view(), psk.view(), next_encoded);
  Bytes tag = confirmation_tag(es.confirmation_key.view(), next.confirmed_transcript_hash);
  Bytes interim = interim_transcript_hash(next.confirmed_transcript_hash, tag);

  OutgoingCommit out;
  if (!a.added.empty()) {
    GroupInfo gi;
    gi.group_context = next;
    if (config_.ratchet_tree_in_welcome)
      gi.extensions.push_back(
          make_extension(extension_type::ratchet_tree, a.tree.tree().to_wire()));
    gi.confirmation_tag = tag;
    gi.signer = own_leaf_;
    sign_group_info(gi, signer());
    crypto::SecretBytes ws = welcome_secret(joiner.view(), psk.view());
    Welcome w;
    w.encrypted_group_info = seal_group_info(ws.view(), gi);
    const hpke::Info context = welcome_context(w.encrypted_group_info);
    for (const auto& [leaf_index, kp] : a.added) {
      GroupSecrets gs;
      gs.joiner_secret.assign(joiner.view().begin(), joiner.view().end());
      gs.psks = a.psks;
      if (const crypto::SecretBytes* ps =
              created ? created->path_secret_for(own_leaf_, leaf_index, a.tree.leaf_count())
                      : nullptr)
        gs.path_secret = PathSecret{Bytes(ps->view().begin(), ps->view().end())};
      w.secrets.push_back(
          seal_group_secrets(key_package_ref(*kp), kp->init_key, context, gs));
      crypto::wipe(gs.joiner_secret);
      if (gs.path_secret) crypto::wipe(gs.path_secret->path_secret);
    }
    MLSMessage wm;
    wm.body = std::move(w);
    out.welcome = encode_message(wm);
  }

  auto staged = std::make_unique<Group>(*this);
  staged->pending_.reset();
  staged->enter_epoch(std::move(a.tree), std::move(next), std::move(es), std::move(interim));
  // Framing advances our handshake ratchet of this epoch whether or not the commit is kept.
  out.commit = frame(content, tag, std::move(signature));
  staged->own_commits_.push_back(digest(out.commit));
  while (staged->own_commits_.size() > std::max<std::size_t>(config_.past_epochs, 1))
    staged->own_commits_.pop_front();
  pending_ = std::move(staged);
  return out;
}

void Group::merge_pending_commit() {
  if (!pending_) throw Error(err::no_pending_commit);
  Group next = std::move(*pending_);
  *this = std::move(next);
}

void Group::discard_pending_commit() {
  if (!pending_) throw Error(err::no_pending_commit);
  pending_.reset();
}

// ---- saved state ----

Bytes Group::save() const {
  Writer w;
  w.u8(kStateVersion);
  config_.encode(w);
  context_.encode(w);
  tree_.encode(w);
  w.u32(own_leaf_);
  w.opaque(signature_key_.view());
  secrets_.encode(w);
  secret_tree_.encode(w);
  w.opaque(interim_transcript_hash_);
  w.vector([&](Writer& v) {
    for (const CachedProposal& c : proposals_) {
      v.opaque(c.ref);
      c.proposal.encode(v);
      c.sender.encode(v);
    }
  });
  w.vector([&](Writer& v) {
    for (const PastEpoch& p : past_) {
      p.context.encode(v);
      v.opaque(p.sender_data_secret.view());
      p.secret_tree.encode(v);
      v.vector([&](Writer& k) {
        for (const auto& [leaf, key] : p.signature_keys) {
          k.u32(leaf);
          k.opaque(key);
        }
      });
    }
  });
  w.vector([&](Writer& v) {
    for (const auto& [epoch, psk] : resumption_psks_) {
      v.u64(epoch);
      v.opaque(psk.view());
    }
  });
  w.boolean(active_);
  w.vector([&](Writer& v) {
    for (const Bytes& h : own_commits_) v.opaque(h);
  });
  return w.take();
}

Group Group::restore(ByteView saved, Clock clock) {
  try {
    Reader r(saved);
    if (r.u8() != kStateVersion) throw Error(err::bad_state);
    Group g;
    g.config_ = GroupConfig::decode(r);
    g.config_.clock = std::move(clock);
    g.context_ = GroupContext::decode(r);
    g.tree_ = GroupTree::decode(r);
    g.own_leaf_ = r.u32();
    g.signature_key_ = crypto::SecretBytes(r.opaque_view());
    g.secrets_ = EpochSecrets::decode(r);
    g.secret_tree_ = SecretTree::decode(r);
    g.interim_transcript_hash_ = r.opaque();
    r.vector([&](Reader& v) {
      CachedProposal c;
      c.ref = v.opaque();
      c.proposal = Proposal::decode(v);
      c.sender = Sender::decode(v);
      g.proposals_.push_back(std::move(c));
    });
    r.vector([&](Reader& v) {
      PastEpoch p;
      p.context = GroupContext::decode(v);
      p.sender_data_secret = crypto::SecretBytes(v.opaque_view());
      p.secret_tree = SecretTree::decode(v);
      v.vector([&](Reader& k) {
        std::uint32_t leaf = k.u32();
        p.signature_keys[leaf] = k.opaque();
      });
      g.past_.push_back(std::move(p));
    });
    r.vector([&](Reader& v) {
      std::uint64_t epoch = v.u64();
      g.resumption_psks_[epoch] = crypto::SecretBytes(v.opaque_view());
    });
    g.active_ = r.boolean();
    r.vector([&](Reader& v) {
      Bytes h = v.opaque();
      if (h.size() != kHashSize) throw Error(err::bad_state);
      g.own_commits_.push_back(std::move(h));
    });
    r.finish();
    if (g.signature_key_.size() != kSignaturePrivateKeySize ||
        g.secret_tree_.leaf_count() != g.tree_.leaf_count() ||
        g.tree_.own_leaf() != g.own_leaf_ || (g.active_ && !g.tree_.leaf(g.own_leaf_)))
      throw Error(err::bad_state);
    return g;
  } catch (const Error&) {
    throw Error(err::bad_state);
  }
}

void Group::store(KeyStore& store) const {
  crypto::SecretBytes state(save());
  store.put(group_store_key(context_.group_id), state.view());
}

Group Group::load(const KeyStore& store, ByteView group_id, Clock clock) {
  auto v = store.get(group_store_key(group_id));
  if (!v) throw Error(err::unknown_group);
  return restore(v->view(), std::move(clock));
}

}  // namespace velt::mls
