// One MLS group as this member holds it (RFC 9420 §8, §11, §12): the group context, the
// ratchet tree with our private keys, the epoch's key schedule and secret tree, and what is
// kept of past epochs. The group follows commits, makes its own (staged until merged or
// discarded), joins from a Welcome and protects application messages.
//
// Velt sends no proposals on their own: every change travels inside a commit. A standalone
// proposal that arrives is authenticated and dropped, so no member can make another's commit
// carry (or fail on) something it proposed. Only the interop configuration
// (`cache_proposals`) keeps them for commits by reference.
//
// Every operation is all-or-nothing: one that throws leaves the group exactly as it was.
// Errors are mls::Error with a short text.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "crypto/bytes.h"
#include "mls/group/config.h"
#include "mls/group/group_tree.h"
#include "mls/group/key_packages.h"
#include "mls/key_schedule.h"
#include "mls/group/key_store.h"
#include "mls/message_protection.h"
#include "mls/group/psk_store.h"
#include "mls/secret_tree.h"
#include "mls/wire/message.h"

namespace velt::mls {

// What processing one message produced.
struct Received {
  // proposal: a standalone proposal, dropped unless the configuration caches proposals.
  // own_commit: one of our own recent commits handed back (a server echo); nothing changed.
  enum class Kind { application, proposal, commit, own_commit };
  Kind kind = Kind::application;
  Sender sender;
  Bytes application_data;  // application messages
  Bytes authenticated_data;
  bool removed = false;  // a commit that removed us: the group is no longer usable
};

// A commit we made, not yet merged.
struct OutgoingCommit {
  Bytes commit;                  // MLSMessage
  std::optional<Bytes> welcome;  // MLSMessage, when members were added
};

class Group {
 public:
  Group() = default;
  Group(const Group&);
  Group& operator=(const Group&);
  Group(Group&&) noexcept;
  Group& operator=(Group&&) noexcept;
  ~Group();

  // A new one-member group. `leaf` comes from one of our key packages (its private halves
  // are the encryption and signature keys).
  static Group create(ByteView group_id, const KeyPackageBundle& own, GroupConfig config);

  // Joins from a Welcome addressed to `key_package`. The ratchet tree comes from the
  // Welcome's extension or, when it has none, from `tree`.
  static Group join(const Welcome& welcome, const KeyPackage& key_package,
                    const KeyPackagePrivate& secrets, GroupConfig config, const PskStore& psks,
                    const RatchetTree* tree = nullptr);
  // Same, finding the key package among those in the store and removing it once joined.
  static Group join(ByteView welcome_message, KeyStore& store, GroupConfig config,
                    const PskStore& psks, const RatchetTree* tree = nullptr);

  // Processes one MLSMessage (PublicMessage or PrivateMessage).
  Received process(ByteView message, const PskStore& psks = {});

  Bytes protect_application(ByteView data, ByteView authenticated_data = {});

  // A commit of `proposals` by value, staged; the group is unchanged until it is merged.
  // Throws "invalid proposal list" (or the failing check's text) when they cannot all go into
  // one valid commit. With cached proposals (interop configuration only), those that fit
  // beside `proposals` are added by reference and the rest left out (RFC 9420 §12.2), so
  // nothing received can make our own commit impossible.
  // A path is included when required or when `with_path` asks for one.
  OutgoingCommit commit(const std::vector<Proposal>& proposals, const PskStore& psks = {},
                        bool with_path = true);
  bool has_pending_commit() const { return pending_ != nullptr; }
  void merge_pending_commit();
  void discard_pending_commit();

  const Bytes& group_id() const { return context_.group_id; }
  std::uint64_t epoch() const { return context_.epoch; }
  const GroupContext& context() const { return context_; }
  const GroupTree& tree() const { return tree_; }
  std::uint32_t own_leaf() const { return own_leaf_; }
  const Bytes& epoch_authenticator() const { return secrets_.epoch_authenticator; }
  crypto::SecretBytes exporter(std::string_view label, ByteView context, std::size_t length) const;
  const GroupConfig& config() const { return config_; }
  void set_clock(Clock clock) { config_.clock = std::move(clock); }

  // Saved-state form; a pending commit is not saved. Restoring needs the clock again.
  Bytes save() const;
  static Group restore(ByteView saved, Clock clock = {});
  // The same through the key store, under the group's id.
  void store(KeyStore& store) const;
  static Group load(const KeyStore& store, ByteView group_id, Clock clock = {});

 private:
  struct CachedProposal {
    Bytes ref;
    Proposal proposal;
    Sender sender;
  };
  struct PastEpoch {
    GroupContext context;
    crypto::SecretBytes sender_data_secret;
    SecretTree secret_tree;
    std::map<std::uint32_t, Bytes> signature_keys;
  };
  struct Applied;

  std::optional<std::uint64_t> now() const;
  SignatureKeyOf member_keys() const;
  Received receive_application(const PrivateMessage& message);
  Received process_commit(const AuthenticatedContent& ac, const PskStore& psks);
  void process_proposal(const AuthenticatedContent& ac);
  bool is_own_commit(ByteView message) const;
  std::vector<ProposalOrRef> cached_that_fit(const std::vector<Proposal>& proposals,
                                             const PskStore& psks) const;
  void check_proposal(const Proposal& p, const Sender& sender) const;
  Applied apply_proposals(const Commit& commit, std::uint32_t committer) const;
  crypto::SecretBytes psk_secret_of(const std::vector<PreSharedKeyID>& ids,
                                    const PskStore& psks) const;
  void enter_epoch(GroupTree next_tree, GroupContext next_context, EpochSecrets next_secrets,
                   Bytes interim);
  WireFormat wire_format_for(const FramedContent& content) const;
  // Signs the content unless its signature is given (a commit signs before framing).
  Bytes frame(const FramedContent& content, ByteView confirmation_tag,
              std::optional<Bytes> signature = std::nullopt);
  FramedContent new_content(ContentBody body, ByteView authenticated_data) const;
  const crypto::Ed25519Signer& signer() const;

  GroupConfig config_;
  GroupContext context_;
  GroupTree tree_;
  std::uint32_t own_leaf_ = 0;
  crypto::SecretBytes signature_key_;
  // Prepared from signature_key_ on first use and shared by copies (it never changes): a
  // signature then costs one fixed-base multiplication, not two.
  mutable std::shared_ptr<const crypto::Ed25519Signer> signer_;
  EpochSecrets secrets_;
  SecretTree secret_tree_;
  Bytes interim_transcript_hash_;
  std::vector<CachedProposal> proposals_;
  std::deque<PastEpoch> past_;
  std::map<std::uint64_t, crypto::SecretBytes> resumption_psks_;
  bool active_ = true;

  // SHA-256 of the commits we made in the most recent epochs (newest last), to recognise
  // them when they come back.
  std::deque<Bytes> own_commits_;

  std::unique_ptr<Group> pending_;

  friend struct GroupTestAccess;  // tests frame messages Velt never sends
};

}  // namespace velt::mls
