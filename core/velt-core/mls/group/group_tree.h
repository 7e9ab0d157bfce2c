// The ratchet tree as one member holds it: the public tree every member agrees on and
// the private keys of the nodes on this member's own path, changed together by the tree
// side of proposals and by TreeKEM. Also their saved-state form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "crypto/bytes.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/treekem.h"

namespace velt::mls {

class GroupTree {
 public:
  GroupTree() : tree_(LeafNode{}) {}
  // A tree in which we hold `own_leaf` with this leaf encryption key.
  GroupTree(Tree tree, std::uint32_t own_leaf, ByteView leaf_private_key);

  const Tree& tree() const { return tree_; }
  std::uint32_t own_leaf() const { return mine_.leaf_index; }
  std::uint32_t leaf_count() const { return tree_.leaf_count(); }
  const LeafNode* leaf(std::uint32_t leaf_index) const { return tree_.leaf(leaf_index); }
  Bytes tree_hash() const { return tree_.tree_hash(); }

  // The tree side of Add, Update and Remove; keys of nodes that go blank go too.
  std::uint32_t add_leaf(LeafNode leaf) { return tree_.add_leaf(std::move(leaf)); }
  void update_leaf(std::uint32_t leaf_index, LeafNode leaf);
  void remove_leaf(std::uint32_t leaf_index);

  bool has_encryption_key(ByteView key) const;

  // TreeKEM; `provisional` gets the tree hash of the tree with the path merged.
  CreatedPath create_path(LeafNode leaf, const crypto::Ed25519Signer& signer,
                          GroupContext& provisional, const std::vector<std::uint32_t>& joiners);
  crypto::SecretBytes merge_path(std::uint32_t sender, const UpdatePath& path,
                                 GroupContext& provisional,
                                 const std::vector<std::uint32_t>& joiners);
  // A joiner's path secret from the Welcome, for the node we share with the committer.
  void implant(std::uint32_t node, ByteView path_secret) {
    mine_.implant(tree_, node, path_secret);
  }

  // Saved-state form, private keys included; decode checks the keys against the tree.
  void encode(Writer& w) const;
  static GroupTree decode(Reader& r);

 private:
  void forget_blank();

  Tree tree_;
  TreePrivate mine_;
};

}  // namespace velt::mls
