// TreeKEM among made-up members: joiners learn their path secrets from the committer, later
// paths reach unmerged members, and a bad path changes nothing.
#include "mls/tree/treekem.h"

#include <gtest/gtest.h>

#include <functional>

#include "mls/crypto_errors.h"
#include "mls/tests/test_errors.h"
#include "mls/tests/tree_fixture.h"
#include "mls/tree/tree_errors.h"
#include "mls/tree/validation.h"

namespace velt::mls {
namespace {

using testing::error_of;
using testing::make_member;
using testing::TestMember;

Bytes secret_bytes(const crypto::SecretBytes& s) { return s.bytes(); }

struct Group {
  Tree tree;
  std::vector<TestMember> people;
  std::vector<TreePrivate> privs;
  GroupContext context;

  explicit Group(TestMember first) : tree(first.leaf) {
    privs.push_back(first.private_at(0));
    people.push_back(std::move(first));
    context.group_id = {'g', 'r'};
  }

  // `committer` adds `count` members and commits with a path; everyone ends in the same
  // state or the test fails.
  void commit(std::uint32_t committer, std::uint8_t adds) {
    std::vector<std::uint32_t> joiners;
    for (std::uint8_t i = 0; i < adds; ++i) {
      TestMember m = make_member(static_cast<std::uint8_t>(people.size() + 1));
      std::uint32_t at = tree.add_leaf(m.leaf);
      ASSERT_EQ(at, people.size());
      joiners.push_back(at);
      privs.push_back(m.private_at(at));
      people.push_back(std::move(m));
    }
    // Every member's view of the tree after the proposals.
    const Tree proposed = tree;
    context.epoch += 1;
    GroupContext mine_ctx = context;
    CreatedPath made = create_update_path(tree, privs[committer], *tree.leaf(committer),
                                          people[committer].signature_priv, mine_ctx, joiners);
    ASSERT_EQ(error_of([&] {
                validate_leaf_node(proposed, made.path.leaf_node, LeafUse::commit,
                                   context.group_id, committer, {});
              }),
              "no error");
    for (std::uint32_t j = 0; j < privs.size(); ++j) {
      if (j == committer) continue;
      SCOPED_TRACE("member " + std::to_string(j));
      if (std::find(joiners.begin(), joiners.end(), j) != joiners.end()) {
        const crypto::SecretBytes* ps = made.path_secret_for(committer, j, tree.leaf_count());
        ASSERT_NE(ps, nullptr);
        privs[j].implant(tree, tree_math::common_ancestor(tree_math::leaf_to_node(committer),
                                                          tree_math::leaf_to_node(j),
                                                          tree.leaf_count()),
                         ps->view());
      } else {
        Tree t = proposed;
        GroupContext ctx = context;
        ReceivedPath got = process_update_path(t, privs[j], committer, made.path, ctx, joiners);
        EXPECT_EQ(secret_bytes(got.commit_secret), secret_bytes(made.commit_secret));
        EXPECT_EQ(ctx.tree_hash, mine_ctx.tree_hash);
        EXPECT_EQ(t, tree);
      }
      EXPECT_TRUE(privs[j].consistent_with(tree));
    }
    EXPECT_TRUE(privs[committer].consistent_with(tree));
    EXPECT_EQ(error_of([&] { validate_tree(tree, context.group_id, {}); }), "no error");
  }
};

TEST(TreeKem, JoinersAndUnmergedMembersAllReachTheSameKeys) {
  Group g(make_member(1));
  g.commit(0, 4);
  // Nothing was encrypted to the four who joined with this commit.
  g.commit(2, 0);
  // Two join without a path: they sit unmerged until the next path covers them.
  for (int i = 0; i < 2; ++i) {
    TestMember m = make_member(static_cast<std::uint8_t>(50 + i));
    std::uint32_t at = g.tree.add_leaf(m.leaf);
    g.privs.push_back(m.private_at(at));
    g.people.push_back(std::move(m));
  }
  ASSERT_FALSE(g.tree.parent_node(g.tree.root())->unmerged_leaves.empty());
  g.commit(6, 0);
  g.commit(1, 1);

  // Removing leaf 7 blanks the root and the nodes above it; everyone drops those keys.
  g.tree.remove_leaf(7);
  for (TreePrivate& p : g.privs) {
    if (p.leaf_index == 7) continue;
    EXPECT_FALSE(p.consistent_with(g.tree));
    p.prune(g.tree);
    EXPECT_TRUE(p.consistent_with(g.tree));
    EXPECT_NE(p.key(tree_math::leaf_to_node(p.leaf_index)), nullptr);
  }
}

TEST(TreeKem, JoinerRefusesAPathSecretThatDoesNotFitTheTree) {
  Group g(make_member(1));
  g.commit(0, 2);
  TreePrivate joiner = make_member(9).private_at(2);
  joiner.keys = {{4, g.privs[2].keys.at(4)}};
  // Node 3 is the common node of leaves 0 and 2; a secret for another node is wrong here.
  EXPECT_EQ(error_of([&] { joiner.implant(g.tree, 3, Bytes(32, 1)); }), err::path_key_mismatch);
  EXPECT_EQ(error_of([&] { joiner.implant(g.tree, 1, Bytes(32, 1)); }), err::bad_node);
  EXPECT_EQ(joiner.keys.size(), 1u);
}

TEST(TreeKem, JoinersAreLeftOutOfTheEncryptions) {
  Group g(make_member(1));
  g.tree.add_leaf(make_member(2).leaf);
  g.tree.add_leaf(make_member(3).leaf);
  GroupContext ctx = g.context;
  CreatedPath made = create_update_path(g.tree, g.privs[0], *g.tree.leaf(0),
                                        g.people[0].signature_priv, ctx, {1, 2});
  ASSERT_EQ(made.path.nodes.size(), 2u);
  for (const UpdatePathNode& n : made.path.nodes) EXPECT_TRUE(n.encrypted_path_secret.empty());
}

TEST(TreeKem, BadPathsLeaveTreeAndKeysAsTheyWere) {
  Group g(make_member(1));
  g.commit(0, 3);
  GroupContext ctx = g.context;
  Tree sender_tree = g.tree;
  TreePrivate sender = g.privs[0];
  const UpdatePath good =
      create_update_path(sender_tree, sender, *g.tree.leaf(0), g.people[0].signature_priv, ctx, {})
          .path;

  struct Case {
    const char* name;
    std::function<void(UpdatePath&)> change;
    std::uint32_t sender;
    const char* error;
  };
  std::vector<Case> cases = {
      {"one node short", [](UpdatePath& p) { p.nodes.pop_back(); }, 0, err::bad_path_length},
      {"extra ciphertext",
       [](UpdatePath& p) {
         for (auto& n : p.nodes) n.encrypted_path_secret.push_back(n.encrypted_path_secret[0]);
       },
       0, err::bad_path_length},
      {"node key swapped", [](UpdatePath& p) { p.nodes[0].encryption_key[0] ^= 1; }, 0,
       err::bad_parent_hash},
      {"key already in the tree",
       [&](UpdatePath& p) { p.nodes[1].encryption_key = g.tree.leaf(2)->encryption_key; }, 0,
       err::duplicate_key},
      {"node key of small order", [](UpdatePath& p) { p.nodes[1].encryption_key = Bytes(32, 0); },
       0, err::bad_encryption_key},
      {"leaf key one byte short", [](UpdatePath& p) { p.leaf_node.encryption_key.pop_back(); }, 0,
       err::bad_encryption_key},
      {"not from a commit",
       [](UpdatePath& p) { p.leaf_node.leaf_node_source = LeafNodeSource::update; }, 0,
       err::bad_leaf_source},
      {"path from our own leaf", [](UpdatePath&) {}, 1, err::bad_path_sender},
      {"sender is blank", [](UpdatePath&) {}, 7, err::blank_leaf},
  };
  for (const Case& k : cases) {
    UpdatePath p = good;
    k.change(p);
    Tree t = g.tree;
    TreePrivate mine = g.privs[1];
    GroupContext c = g.context;
    EXPECT_EQ(error_of([&] { process_update_path(t, mine, k.sender, p, c, {}); }), k.error)
        << k.name;
    EXPECT_EQ(t, g.tree) << k.name;
    EXPECT_EQ(mine.keys.size(), g.privs[1].keys.size()) << k.name;
    EXPECT_TRUE(mine.consistent_with(g.tree)) << k.name;
    EXPECT_EQ(c, g.context) << k.name;
  }

  // A ciphertext that does not open is refused the same way.
  UpdatePath p = good;
  for (auto& n : p.nodes)
    for (auto& ct : n.encrypted_path_secret) ct.ciphertext[0] ^= 1;
  Tree t = g.tree;
  TreePrivate mine = g.privs[1];
  GroupContext c = g.context;
  EXPECT_THROW(process_update_path(t, mine, 0, p, c, {}), Error);
  EXPECT_EQ(t, g.tree);
  // And so is one sealed under another group context.
  c.epoch += 7;
  EXPECT_THROW(process_update_path(t, mine, 0, good, c, {}), Error);
  EXPECT_TRUE(mine.consistent_with(g.tree));
}

}  // namespace
}  // namespace velt::mls
