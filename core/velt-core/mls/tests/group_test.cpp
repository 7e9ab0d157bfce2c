// Groups we run ourselves: key packages, adding and removing members, commits with and
// without a path, staged commits, all-or-nothing processing, past epochs and saved state,
// standalone proposals from a hostile member, and our own commits coming back.
#include "mls/group/group.h"

#include <gtest/gtest.h>

#include "crypto/random.h"
#include "mls/group/group_errors.h"
#include "mls/tests/test_errors.h"
#include "mls/tls.h"
#include "mls/welcome_crypto.h"

namespace velt::mls {

// Frames what Velt never sends: a standalone proposal, as a hostile or foreign member would.
struct GroupTestAccess {
  static Bytes propose(Group& g, const Proposal& p) {
    return g.frame(g.new_content(p, {}), {});
  }
};

namespace {

using testing::error_of;

constexpr std::uint64_t kNow = 1'800'000'000;

GroupConfig config() {
  return GroupConfig::velt([] { return kNow; });
}

struct Member {
  explicit Member(std::string name)
      : identity(name.begin(), name.end()), seed(crypto::random_bytes(32)) {}

  // A key package published through the store, as a device does.
  KeyPackage publish() {
    KeyPackageBundle b = create_key_package(identity, seed, kNow);
    store_key_package(store, b);
    return b.key_package;
  }
  KeyPackageBundle bundle() const { return create_key_package(identity, seed, kNow); }
  void join(const Bytes& welcome) { group = Group::join(welcome, store, config(), {}); }
  Group& g() { return *group; }

  Bytes identity;
  Bytes seed;
  MemoryKeyStore store;
  std::optional<Group> group;
};

Proposal add(const KeyPackage& kp) { return Proposal{Add{kp}}; }
Proposal remove(std::uint32_t leaf) { return Proposal{Remove{leaf}}; }

// Everyone in the list processes a commit the first one merged.
void deliver(const Bytes& commit, std::initializer_list<Member*> to) {
  for (Member* m : to) {
    Received r = m->g().process(commit);
    EXPECT_EQ(r.kind, Received::Kind::commit);
  }
}

Bytes exported(const Group& g) {
  crypto::SecretBytes s = g.exporter("test", as_bytes("ctx"), 32);
  return Bytes(s.view().begin(), s.view().end());
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

void expect_same_epoch(std::initializer_list<Member*> members) {
  const Member* first = *members.begin();
  for (const Member* m : members) {
    EXPECT_EQ(m->group->epoch(), first->group->epoch());
    EXPECT_EQ(m->group->epoch_authenticator(), first->group->epoch_authenticator());
    EXPECT_EQ(exported(*m->group), exported(*first->group));
  }
}

// Alice with Bob and Carol, added in one commit.
struct Trio : ::testing::Test {
  void SetUp() override {
    alice.group = Group::create(crypto::random_bytes(16), alice.bundle(), config());
    const OutgoingCommit& c = alice.g().commit({add(bob.publish()), add(carol.publish())});
    ASSERT_TRUE(c.welcome);
    Bytes welcome = *c.welcome;
    alice.g().merge_pending_commit();
    bob.join(welcome);
    carol.join(welcome);
  }
  Member alice{"alice"}, bob{"bob"}, carol{"carol"};
};

TEST(MlsKeyPackages, CreatedPackagesValidateAndCarryTheConfiguredLifetime) {
  Member m("dana");
  KeyPackage kp = m.publish();
  EXPECT_NO_THROW(validate_key_package(kp, kNow));
  EXPECT_EQ(kp.leaf_node.lifetime.not_before, kNow - 3600);
  EXPECT_EQ(kp.leaf_node.lifetime.not_after, kNow + 7257600);
  EXPECT_EQ(kp.leaf_node.capabilities.cipher_suites, (std::vector<CipherSuite>{1, 2, 3}));
  EXPECT_TRUE(kp.extensions.empty() && kp.leaf_node.extensions.empty());
  EXPECT_NE(kp.init_key, kp.leaf_node.encryption_key);
  EXPECT_TRUE(find_key_package(m.store, key_package_ref(kp)));
}

// A batch from one maker shares the signing key and nothing else.
TEST(MlsKeyPackages, OneMakerMakesIndependentPackages) {
  Member m("fay");
  const KeyPackageMaker maker(m.identity, m.seed);
  KeyPackageBundle a = maker.make(kNow), b = maker.make(kNow);
  for (const KeyPackageBundle* x : {&a, &b}) {
    EXPECT_NO_THROW(validate_key_package(x->key_package, kNow));
    EXPECT_EQ(x->key_package.leaf_node.signature_key,
              create_key_package(m.identity, m.seed, kNow).key_package.leaf_node.signature_key);
    EXPECT_TRUE(x->secrets.signature_private_key.view().size() == 32 &&
                std::equal(m.seed.begin(), m.seed.end(),
                           x->secrets.signature_private_key.view().begin()));
  }
  EXPECT_NE(a.key_package.init_key, b.key_package.init_key);
  EXPECT_NE(a.key_package.leaf_node.encryption_key, b.key_package.leaf_node.encryption_key);
  EXPECT_NE(key_package_ref(a.key_package), key_package_ref(b.key_package));
  EXPECT_EQ(error_of([&] { KeyPackageMaker(m.identity, Bytes(31, 1)); }),
            err::bad_signature_key);
}

TEST(MlsKeyPackages, RefusedPackages) {
  Member m("erin");
  auto resign = [&](KeyPackage& kp) {
    kp.signature = sign_with_label(m.seed, "KeyPackageTBS", key_package_tbs(kp));
  };
  struct Case {
    const char* name;
    std::function<void(KeyPackage&)> change;
    std::uint64_t now;
    std::string error;
  } cases[] = {
      {"other version", [&](KeyPackage& k) { k.version = 2; resign(k); }, kNow,
       err::bad_key_package},
      {"other suite", [&](KeyPackage& k) { k.cipher_suite = 3; resign(k); }, kNow,
       err::bad_key_package},
      {"changed after signing", [](KeyPackage& k) { k.init_key[0] ^= 1; }, kNow,
       err::bad_signature},
      {"init key reused as leaf key",
       [&](KeyPackage& k) { k.init_key = k.leaf_node.encryption_key; resign(k); }, kNow,
       err::bad_key_package},
      // The leaf's own signature is checked here and only here when the package is added.
      {"leaf changed after its signature",
       [&](KeyPackage& k) { k.leaf_node.encryption_key[0] ^= 1; resign(k); }, kNow,
       err::bad_leaf_signature},
      {"expired", [](KeyPackage&) {}, kNow + 7257601, err::expired_lifetime},
      {"not yet valid", [](KeyPackage&) {}, kNow - 3601, err::expired_lifetime},
  };
  for (const Case& c : cases) {
    KeyPackage kp = m.bundle().key_package;
    c.change(kp);
    EXPECT_EQ(error_of([&] { validate_key_package(kp, c.now); }), c.error) << c.name;
  }
}

TEST_F(Trio, MembersAgreeAndExchangeMessages) {
  expect_same_epoch({&alice, &bob, &carol});
  EXPECT_EQ(alice.g().epoch(), 1u);
  // Joining consumed the key package.
  EXPECT_EQ(bob.store.size(), 0u);

  Bytes msg = alice.g().protect_application(as_bytes("hello"));
  MLSMessage m = decode_message(msg);
  ASSERT_NE(m.get<PrivateMessage>(), nullptr);
  for (Member* r : {&bob, &carol}) {
    Received got = r->g().process(msg);
    EXPECT_EQ(got.kind, Received::Kind::application);
    EXPECT_EQ(got.application_data, text("hello"));
    EXPECT_EQ(got.sender, Sender::member(0));
  }
}

TEST_F(Trio, MessagesArePaddedToTheBlockSize) {
  for (std::size_t len : {0u, 100u, 300u}) {
    Bytes data(len, 'x');
    MLSMessage m = decode_message(alice.g().protect_application(data));
    // Content, signature and padding fill whole blocks; the AEAD adds its 16-byte tag.
    EXPECT_EQ((m.get<PrivateMessage>()->ciphertext.size() - 16) % 256, 0u) << len;
  }
}

TEST_F(Trio, CommitsWithAndWithoutPathRemoveAndAdd) {
  // Bob refreshes his path; everyone follows.
  Bytes c1 = bob.g().commit({}).commit;
  bob.g().merge_pending_commit();
  deliver(c1, {&alice, &carol});
  expect_same_epoch({&alice, &bob, &carol});

  // Carol removes Bob: Bob learns he is out, the others move on.
  Bytes c2 = carol.g().commit({remove(bob.g().own_leaf())}).commit;
  carol.g().merge_pending_commit();
  deliver(c2, {&alice});
  Received out = bob.g().process(c2);
  EXPECT_TRUE(out.removed);
  EXPECT_EQ(error_of([&] { bob.g().protect_application(as_bytes("x")); }), err::removed);
  expect_same_epoch({&alice, &carol});

  // Alice adds Dana without a path; Dana takes Bob's old leaf.
  Member dana("dana");
  const OutgoingCommit& c3 = alice.g().commit({add(dana.publish())}, {}, false);
  Bytes commit3 = c3.commit, welcome3 = *c3.welcome;
  alice.g().merge_pending_commit();
  deliver(commit3, {&carol});
  dana.join(welcome3);
  EXPECT_EQ(dana.g().own_leaf(), 1u);
  expect_same_epoch({&alice, &carol, &dana});

  // And Dana, new, commits a path that reaches everyone.
  Bytes c4 = dana.g().commit({}).commit;
  dana.g().merge_pending_commit();
  deliver(c4, {&alice, &carol});
  expect_same_epoch({&alice, &carol, &dana});
  Bytes msg = carol.g().protect_application(as_bytes("hi"));
  EXPECT_EQ(dana.g().process(msg).kind, Received::Kind::application);
}

TEST_F(Trio, StagedCommitCanBeDiscarded) {
  Member dana("dana");
  std::uint64_t before = alice.g().epoch();
  alice.g().commit({add(dana.publish())});
  EXPECT_EQ(error_of([&] { alice.g().commit({}); }), err::pending_commit);
  alice.g().discard_pending_commit();
  EXPECT_EQ(alice.g().epoch(), before);
  EXPECT_EQ(error_of([&] { alice.g().merge_pending_commit(); }), err::no_pending_commit);
  // The group goes on as if the discarded commit had never been made.
  Bytes c = alice.g().commit({}).commit;
  alice.g().merge_pending_commit();
  deliver(c, {&bob, &carol});
  expect_same_epoch({&alice, &bob, &carol});
}

TEST_F(Trio, FailedMessagesLeaveTheGroupAsItWas) {
  Bytes commit = bob.g().commit({}).commit;
  bob.g().merge_pending_commit();
  Bytes app = bob.g().protect_application(as_bytes("late"));  // for the new epoch
  const Bytes saved = alice.g().save();

  Bytes flipped = commit;
  flipped[flipped.size() - 5] ^= 1;
  Bytes cut(commit.begin(), commit.end() - 1);
  struct Case {
    const char* name;
    Bytes message;
    std::string error;
  } cases[] = {
      {"damaged ciphertext", flipped, err::decryption_failed},
      {"truncated", cut, err::truncated},
      {"future epoch", app, err::wrong_epoch},
      {"garbage", Bytes{0, 1, 0, 9}, err::unknown_type},
  };
  for (const Case& c : cases) {
    EXPECT_NE(error_of([&] { alice.g().process(c.message); }), "no error") << c.name;
    EXPECT_EQ(alice.g().save(), saved) << c.name;
  }
  // A replayed application message is refused without changing anything either.
  deliver(commit, {&alice});
  EXPECT_EQ(alice.g().process(app).kind, Received::Kind::application);
  const Bytes after = alice.g().save();
  EXPECT_EQ(error_of([&] { alice.g().process(app); }), err::generation_used);
  EXPECT_EQ(alice.g().save(), after);
}

TEST_F(Trio, PublicMessagesAreRefusedByTheVeltConfiguration) {
  GroupConfig open = config();
  open.send_public_handshake = true;
  Member dave("dave"), erin("erin");
  dave.group = Group::create(crypto::random_bytes(16), dave.bundle(), open);
  const OutgoingCommit& c = dave.g().commit({add(erin.publish())});
  Bytes welcome = *c.welcome;
  dave.g().merge_pending_commit();
  erin.join(welcome);  // erin keeps the Velt settings
  Bytes pub = dave.g().commit({}).commit;
  ASSERT_NE(decode_message(pub).get<PublicMessage>(), nullptr);
  EXPECT_EQ(error_of([&] { erin.g().process(pub); }), err::bad_wire_format);
}

TEST_F(Trio, LateMessagesOfRecentEpochsStillDecrypt) {
  Bytes early = alice.g().protect_application(as_bytes("from epoch 1"));
  for (int i = 0; i < 5; ++i) {
    Bytes c = bob.g().commit({}).commit;
    bob.g().merge_pending_commit();
    deliver(c, {&alice, &carol});
  }
  // Five epochs back: still kept.
  EXPECT_EQ(carol.g().process(early).kind, Received::Kind::application);
  Bytes c = bob.g().commit({}).commit;
  bob.g().merge_pending_commit();
  deliver(c, {&alice});
  EXPECT_EQ(error_of([&] { bob.g().process(early); }), err::wrong_epoch);
}

TEST_F(Trio, InvalidProposalListsAreRefusedBeforeAnythingChanges) {
  Member dana("dana");
  KeyPackage kp = dana.publish();
  PskStore psks;
  psks.add(as_bytes("psk"), Bytes(32, 7));
  Proposal psk{PreSharedKey{PreSharedKeyID::external(Bytes{'p', 's', 'k'}, Bytes(32, 1))}};
  Proposal gce{GroupContextExtensions{}};
  KeyPackageBundle bob_again = bob.bundle();
  struct Case {
    const char* name;
    std::vector<Proposal> proposals;
    std::string error;
  } cases[] = {
      {"removes the committer", {remove(0)}, err::bad_proposals},
      {"removes one leaf twice", {remove(1), remove(1)}, err::bad_proposals},
      {"removes a blank leaf", {remove(3)}, err::bad_proposals},
      {"adds one client twice", {add(kp), add(kp)}, err::bad_proposals},
      {"adds a member again", {add(bob_again.key_package)}, err::bad_proposals},
      {"two extension changes", {gce, gce}, err::bad_proposals},
      {"one PSK twice", {psk, psk}, err::bad_proposals},
      {"unknown PSK",
       {Proposal{PreSharedKey{PreSharedKeyID::external(Bytes{'x'}, Bytes(32, 1))}}},
       err::unknown_psk},
      {"reinit", {Proposal{ReInit{}}}, err::unsupported},
      {"extension no member supports",
       {Proposal{GroupContextExtensions{{Extension{0x0a0a, {}}}}}}, err::bad_capabilities},
  };
  const Bytes saved = alice.g().save();
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { alice.g().commit(c.proposals, psks); }), c.error) << c.name;
    EXPECT_FALSE(alice.g().has_pending_commit()) << c.name;
    EXPECT_EQ(alice.g().save(), saved) << c.name;
  }
  // Re-adding Bob is fine in the same commit that removes him.
  EXPECT_NO_THROW(alice.g().commit({remove(1), add(bob_again.key_package)}, psks));
}

TEST_F(Trio, TheReturnedCommitOutlivesItsMerge) {
  Member dana("dana");
  const OutgoingCommit& c = alice.g().commit({add(dana.publish())});
  alice.g().merge_pending_commit();
  ASSERT_FALSE(c.commit.empty());
  ASSERT_TRUE(c.welcome);
  deliver(c.commit, {&bob, &carol});
  dana.join(*c.welcome);
  expect_same_epoch({&alice, &bob, &carol, &dana});
}

// Bob sends standalone proposals that would break or hijack the next commit if they were
// kept for it. Each is dropped: Alice and Carol can still commit, and nothing Bob proposed
// takes effect.
TEST_F(Trio, StandaloneProposalsAreDroppedNotCommitted) {
  Member dana("dana");
  KeyPackage kp = dana.publish();
  struct Case {
    const char* name;
    std::vector<Proposal> sent;
    std::vector<Proposal> alice_commits;
  } cases[] = {
      {"removal of the committer", {remove(0)}, {}},
      {"removal of another member", {remove(2)}, {}},
      {"the same proposal twice", {remove(2), remove(2)}, {}},
      {"a removal beside the committer's own", {remove(2)}, {remove(2)}},
      {"one client added twice", {add(kp), add(kp)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Member a("alice"), b("bob"), k("carol");
    a.group = Group::create(crypto::random_bytes(16), a.bundle(), config());
    OutgoingCommit start = a.g().commit({add(b.publish()), add(k.publish())});
    a.g().merge_pending_commit();
    b.join(*start.welcome);
    k.join(*start.welcome);

    for (const Proposal& p : c.sent) {
      Bytes msg = GroupTestAccess::propose(b.g(), p);
      for (Member* m : {&a, &k}) EXPECT_EQ(m->g().process(msg).kind, Received::Kind::proposal);
    }
    OutgoingCommit out;
    ASSERT_NO_THROW(out = a.g().commit(c.alice_commits));
    EXPECT_FALSE(out.welcome);  // nobody was added
    a.g().merge_pending_commit();
    std::vector<Member*> others{&b};
    if (c.alice_commits.empty()) others.push_back(&k);
    for (Member* m : others) {
      Received r = m->g().process(out.commit);
      EXPECT_EQ(r.kind, Received::Kind::commit);
      EXPECT_FALSE(r.removed);
    }
    EXPECT_EQ(a.g().tree().tree().members().size(), others.size() + 1);
    // And Carol, who saw the same proposals, commits on the next epoch as well.
    if (c.alice_commits.empty()) {
      Bytes next = k.g().commit({}).commit;
      k.g().merge_pending_commit();
      deliver(next, {&a, &b});
      expect_same_epoch({&a, &b, &k});
    }
  }
}

// Where proposals are kept for commits by reference (the interop configuration), our commit
// takes those that fit and leaves the rest out instead of failing.
TEST(MlsGroup, CachedProposalsThatDoNotFitAreLeftOut) {
  GroupConfig open = GroupConfig::vectors();
  open.clock = [] { return kNow; };
  Member a("alice"), b("bob"), k("carol"), d("dana");
  a.group = Group::create(crypto::random_bytes(16), a.bundle(), open);
  OutgoingCommit start = a.g().commit({add(b.publish()), add(k.publish()), add(d.publish())});
  a.g().merge_pending_commit();
  for (Member* m : {&b, &k, &d}) m->group = Group::join(*start.welcome, m->store, open, {});

  // Removes of the committer and of Carol twice, and of Dana whom Alice removes herself.
  for (const Proposal& p : {remove(0), remove(2), remove(2), remove(3)}) {
    Bytes msg = GroupTestAccess::propose(b.g(), p);
    // Bob keeps what he proposed too, as every member must in this configuration.
    for (Member* m : {&a, &b, &k})
      EXPECT_EQ(m->g().process(msg).kind, Received::Kind::proposal);
  }
  OutgoingCommit out;
  ASSERT_NO_THROW(out = a.g().commit({remove(3)}));
  a.g().merge_pending_commit();
  EXPECT_EQ(b.g().process(out.commit).kind, Received::Kind::commit);
  EXPECT_TRUE(k.g().process(out.commit).removed);
  EXPECT_EQ(a.g().tree().tree().members(), (std::vector<std::uint32_t>{0, 1}));
  expect_same_epoch({&a, &b});
}

// A commit of ours handed back (the server relays it to everyone) is recognised, before and
// after it is merged and across a restart, and changes nothing.
TEST_F(Trio, OwnCommitHandedBackIsRecognised) {
  Bytes commit = alice.g().commit({}).commit;
  Bytes staged = alice.g().save();
  EXPECT_EQ(alice.g().process(commit).kind, Received::Kind::own_commit);
  EXPECT_TRUE(alice.g().has_pending_commit());
  EXPECT_EQ(alice.g().save(), staged);
  alice.g().merge_pending_commit();
  Bytes merged = alice.g().save();
  EXPECT_EQ(alice.g().process(commit).kind, Received::Kind::own_commit);
  alice.group = Group::restore(merged, [] { return kNow; });
  EXPECT_EQ(alice.g().process(commit).kind, Received::Kind::own_commit);
  EXPECT_EQ(alice.g().save(), merged);
  deliver(commit, {&bob, &carol});
  // Someone else's commit is still followed, and after it ours is still known as ours.
  Bytes theirs = bob.g().commit({}).commit;
  bob.g().merge_pending_commit();
  deliver(theirs, {&alice, &carol});
  EXPECT_EQ(alice.g().process(commit).kind, Received::Kind::own_commit);
  expect_same_epoch({&alice, &bob, &carol});
}

// A key nobody can encrypt to (a point of small order, or the wrong length) would, once in
// the tree, make every later path that covers its leaf fail for everyone: such a key
// package is refused when it is checked and when it is added, and the group goes on.
TEST_F(Trio, KeysNobodyCanEncryptToNeverEnterTheGroup) {
  Member mallory("mallory");
  // The x-coordinate of a point of order 8 on Curve25519, and a key one byte short.
  const Bytes small_order{0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3,
                          0xfa, 0xf1, 0x9f, 0xc4, 0x6a, 0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32,
                          0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00};
  for (const Bytes& bad : {small_order, Bytes(32, 0), Bytes(31, 9)}) {
    KeyPackage kp = mallory.bundle().key_package;
    kp.leaf_node.encryption_key = bad;
    kp.leaf_node.signature =
        sign_with_label(mallory.seed, "LeafNodeTBS", leaf_node_tbs(kp.leaf_node));
    kp.signature = sign_with_label(mallory.seed, "KeyPackageTBS", key_package_tbs(kp));
    EXPECT_EQ(error_of([&] { validate_key_package(kp, kNow); }), err::bad_encryption_key);
    EXPECT_EQ(error_of([&] { alice.g().commit({add(kp)}); }), err::bad_encryption_key);
    EXPECT_FALSE(alice.g().has_pending_commit());
  }
  // Carol's path covers every other leaf.
  Bytes c = carol.g().commit({}).commit;
  carol.g().merge_pending_commit();
  deliver(c, {&alice, &bob});
  expect_same_epoch({&alice, &bob, &carol});
}

// Leaves that never changed outlive their key package's lifetime; joining still works,
// while a key package that has run out is refused when it is added.
TEST(MlsGroup, JoiningAGroupWhoseOldLeavesExpired) {
  static std::uint64_t now = kNow;
  GroupConfig later = GroupConfig::velt([] { return now; });
  Member alice("alice"), bob("bob"), carol("carol");
  alice.group = Group::create(crypto::random_bytes(16), alice.bundle(), later);
  KeyPackage stale = carol.bundle().key_package;
  Bytes welcome = *alice.g().commit({add(bob.publish())}).welcome;
  alice.g().merge_pending_commit();
  bob.group = Group::join(welcome, bob.store, later, {});

  now = kNow + 100 * 86400;
  EXPECT_EQ(error_of([&] { alice.g().commit({add(stale)}); }), err::expired_lifetime);
  KeyPackageBundle b = create_key_package(carol.identity, carol.seed, now);
  store_key_package(carol.store, b);
  const OutgoingCommit& c = alice.g().commit({add(b.key_package)}, {}, false);
  Bytes commit = c.commit, welcome2 = *c.welcome;
  alice.g().merge_pending_commit();
  deliver(commit, {&bob});
  carol.group = Group::join(welcome2, carol.store, later, {});
  expect_same_epoch({&alice, &bob, &carol});
  now = kNow;
}

TEST_F(Trio, GroupContextExtensionsReachEveryone) {
  Extension app_id = make_extension(extension_type::application_id, ApplicationId{text("chat")});
  Bytes c = carol.g().commit({Proposal{GroupContextExtensions{{app_id}}}}, {}, false).commit;
  carol.g().merge_pending_commit();
  deliver(c, {&alice, &bob});
  expect_same_epoch({&alice, &bob, &carol});
  for (Member* m : {&alice, &bob, &carol})
    EXPECT_EQ(m->g().context().extensions, Extensions{app_id});
}

TEST_F(Trio, PreSharedKeysReachMembersAndJoiners) {
  PskStore psks;
  psks.add(as_bytes("shared"), Bytes(32, 9));
  Member dana("dana");
  Proposal psk{PreSharedKey{PreSharedKeyID::external(Bytes{'s', 'h', 'a', 'r', 'e', 'd'},
                                                     crypto::random_bytes(32))}};
  const OutgoingCommit& c = alice.g().commit({psk, add(dana.publish())}, psks);
  Bytes commit = c.commit, welcome = *c.welcome;
  alice.g().merge_pending_commit();
  // Without the key the commit cannot be followed, and nothing changes.
  EXPECT_EQ(error_of([&] { bob.g().process(commit); }), err::unknown_psk);
  EXPECT_EQ(error_of([&] { Group::join(welcome, dana.store, config(), {}); }), err::unknown_psk);
  EXPECT_EQ(bob.g().process(commit, psks).kind, Received::Kind::commit);
  dana.group = Group::join(welcome, dana.store, config(), psks);
  expect_same_epoch({&alice, &bob, &dana});
}

TEST_F(Trio, SavedGroupsGoOnAsIfNeverSaved) {
  MemoryKeyStore disk;
  auto reload = [&](Member& m) {
    m.g().store(disk);
    Bytes id = m.g().group_id();
    m.group = Group::load(disk, id, [] { return kNow; });
  };
  Bytes early = carol.g().protect_application(as_bytes("before"));
  for (int round = 0; round < 3; ++round) {
    for (Member* m : {&alice, &bob, &carol}) reload(*m);
    Member* committer = round == 0 ? &alice : round == 1 ? &bob : &carol;
    Bytes c = committer->g().commit({}).commit;
    committer->g().merge_pending_commit();
    for (Member* m : {&alice, &bob, &carol})
      if (m != committer) {
        reload(*m);
        deliver(c, {m});
      }
    expect_same_epoch({&alice, &bob, &carol});
  }
  reload(alice);
  EXPECT_EQ(alice.g().process(early).kind, Received::Kind::application);

  const Bytes saved = bob.g().save();
  Bytes version = saved;
  version[0] = 9;
  for (const Bytes& bad : {Bytes{}, version, Bytes(saved.begin(), saved.end() - 1)})
    EXPECT_EQ(error_of([&] { Group::restore(bad); }), err::bad_state);
  EXPECT_EQ(error_of([&] { Group::load(disk, Bytes{1, 2}); }), err::unknown_group);
}

}  // namespace
}  // namespace velt::mls
