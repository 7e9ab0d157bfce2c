#include "mls/group/group_tree.h"

#include <algorithm>

#include "mls/error.h"
#include "mls/group/group_errors.h"
#include "mls/suite.h"
#include "mls/tls.h"
#include "mls/tree_math.h"

namespace velt::mls {

namespace tm = tree_math;

GroupTree::GroupTree(Tree tree, std::uint32_t own_leaf, ByteView leaf_private_key)
    : tree_(std::move(tree)) {
  if (!tree_.leaf(own_leaf)) throw Error(err::blank_leaf);
  mine_.leaf_index = own_leaf;
  mine_.keys[tm::leaf_to_node(own_leaf)] = crypto::SecretBytes(leaf_private_key);
}

void GroupTree::forget_blank() {
  for (auto it = mine_.keys.begin(); it != mine_.keys.end();)
    it = it->first >= tree_.node_count() || tree_.is_blank(it->first) ? mine_.keys.erase(it)
                                                                       : std::next(it);
}

void GroupTree::update_leaf(std::uint32_t leaf_index, LeafNode leaf) {
  tree_.update_leaf(leaf_index, std::move(leaf));
  if (leaf_index == mine_.leaf_index) mine_.keys.erase(tm::leaf_to_node(leaf_index));
  forget_blank();
}

void GroupTree::remove_leaf(std::uint32_t leaf_index) {
  tree_.remove_leaf(leaf_index);
  forget_blank();
}

bool GroupTree::has_encryption_key(ByteView key) const {
  for (std::uint32_t n = 0; n < tree_.node_count(); ++n) {
    const HPKEPublicKey* k = tree_.encryption_key(n);
    if (k && k->size() == key.size() && std::equal(key.begin(), key.end(), k->begin()))
      return true;
  }
  return false;
}

CreatedPath GroupTree::create_path(LeafNode leaf, const crypto::Ed25519Signer& signer,
                                   GroupContext& provisional,
                                   const std::vector<std::uint32_t>& joiners) {
  return create_update_path(tree_, mine_, std::move(leaf), signer, provisional, joiners);
}

crypto::SecretBytes GroupTree::merge_path(std::uint32_t sender, const UpdatePath& path,
                                          GroupContext& provisional,
                                          const std::vector<std::uint32_t>& joiners) {
  ReceivedPath got = process_update_path(tree_, mine_, sender, path, provisional, joiners);
  forget_blank();
  return std::move(got.commit_secret);
}

void GroupTree::encode(Writer& w) const {
  tree_.to_wire().encode(w);
  w.u32(mine_.leaf_index);
  w.vector([&](Writer& v) {
    for (const auto& [node, key] : mine_.keys) {
      v.u32(node);
      v.opaque(key.view());
    }
  });
}

GroupTree GroupTree::decode(Reader& r) {
  GroupTree t;
  t.tree_ = Tree::from_wire(RatchetTree::decode(r));
  t.mine_.leaf_index = r.u32();
  r.vector([&](Reader& v) {
    std::uint32_t node = v.u32();
    crypto::SecretBytes key(v.opaque_view());
    if (key.size() != kHpkePrivateKeySize) throw Error(err::bad_state);
    t.mine_.keys[node] = std::move(key);
  });
  if (!t.mine_.consistent_with(t.tree_)) throw Error(err::bad_state);
  return t;
}

}  // namespace velt::mls
