#include "mls/tree/treekem.h"

#include <algorithm>
#include <set>

#include "crypto/random.h"
#include "mls/crypto_errors.h"
#include "mls/error.h"
#include "mls/hpke.h"
#include "mls/suite.h"
#include "mls/tree/tree_errors.h"
#include "mls/tree_math.h"

namespace velt::mls {

namespace tm = tree_math;

namespace {

constexpr const char* kPathLabel = "UpdatePathNode";

hpke::KeyPair node_key_pair(ByteView path_secret) {
  crypto::SecretBytes node_secret = derive_secret(path_secret, "node");
  return hpke::derive_key_pair(node_secret.view());
}

// Blanks the sender's direct path, writes the new public keys on its filtered part and
// links them by parent hash from the root down; returns the parent hash the sender's
// leaf must carry.
Bytes set_path_nodes(Tree& t, std::uint32_t sender, const std::vector<Tree::PathStep>& steps,
                     const std::vector<HPKEPublicKey>& keys) {
  t.blank_direct_path(sender);
  for (std::size_t i = 0; i < steps.size(); ++i)
    t.set_node(steps[i].node, Node::parent(ParentNode{keys[i], {}, {}}));
  for (std::size_t i = steps.size(); i-- > 0;) {
    if (i + 1 == steps.size()) continue;  // the top node's parent hash stays empty
    ParentNode p = *t.parent_node(steps[i].node);
    p.parent_hash = t.parent_hash(steps[i + 1].node, steps[i + 1].copath_child);
    t.set_node(steps[i].node, Node::parent(std::move(p)));
  }
  if (steps.empty()) return {};
  return t.parent_hash(steps[0].node, steps[0].copath_child);
}

std::vector<std::uint32_t> resolution_without(const Tree& t, std::uint32_t node,
                                              const std::vector<std::uint32_t>& joiners) {
  std::vector<std::uint32_t> res = t.resolution(node);
  res.erase(std::remove_if(res.begin(), res.end(),
                           [&](std::uint32_t n) {
                             return tm::is_leaf(n) &&
                                    std::find(joiners.begin(), joiners.end(),
                                              tm::node_to_leaf(n)) != joiners.end();
                           }),
            res.end());
  return res;
}

void forget_direct_path(TreePrivate& p, std::uint32_t leaf_index, std::uint32_t leaf_count) {
  for (std::uint32_t n : tm::direct_path(tm::leaf_to_node(leaf_index), leaf_count))
    p.keys.erase(n);
}

}  // namespace

const crypto::SecretBytes* TreePrivate::key(std::uint32_t node) const {
  auto it = keys.find(node);
  return it == keys.end() ? nullptr : &it->second;
}

void TreePrivate::set_path_secret(std::uint32_t node, ByteView path_secret) {
  hpke::KeyPair kp = node_key_pair(path_secret);
  keys[node] = crypto::SecretBytes(kp.private_key.view());
}

void TreePrivate::implant(const Tree& tree, std::uint32_t node, ByteView path_secret) {
  std::vector<Tree::PathStep> steps = tree.filtered_direct_path(leaf_index);
  auto at = std::find_if(steps.begin(), steps.end(),
                         [&](const Tree::PathStep& s) { return s.node == node; });
  if (at == steps.end()) throw Error(err::bad_node);
  TreePrivate next = *this;
  crypto::SecretBytes secret(path_secret);
  for (; at != steps.end(); ++at) {
    hpke::KeyPair kp = node_key_pair(secret.view());
    const HPKEPublicKey* pub = tree.encryption_key(at->node);
    if (!pub || !std::equal(kp.public_key.begin(), kp.public_key.end(), pub->begin(), pub->end()))
      throw Error(err::path_key_mismatch);
    next.keys[at->node] = crypto::SecretBytes(kp.private_key.view());
    secret = derive_secret(secret.view(), "path");
  }
  *this = std::move(next);
}

void TreePrivate::prune(const Tree& tree) {
  const std::uint32_t me = tm::leaf_to_node(leaf_index);
  for (auto it = keys.begin(); it != keys.end();) {
    bool keep = it->first < tree.node_count() && !tree.is_blank(it->first) &&
                tm::common_ancestor(me, it->first, tree.leaf_count()) == it->first;
    it = keep ? std::next(it) : keys.erase(it);
  }
}

bool TreePrivate::consistent_with(const Tree& tree) const {
  for (const auto& [node, priv] : keys) {
    if (node >= tree.node_count() || tree.is_blank(node)) return false;
    auto pub = hpke::public_key_of(priv.view());
    const HPKEPublicKey& want = *tree.encryption_key(node);
    if (!std::equal(pub.begin(), pub.end(), want.begin(), want.end())) return false;
  }
  return true;
}

const crypto::SecretBytes* CreatedPath::path_secret_for(std::uint32_t committer,
                                                        std::uint32_t joiner,
                                                        std::uint32_t leaf_count) const {
  if (committer >= leaf_count || joiner >= leaf_count || committer == joiner) return nullptr;
  std::uint32_t common =
      tm::common_ancestor(tm::leaf_to_node(committer), tm::leaf_to_node(joiner), leaf_count);
  for (const auto& [node, secret] : path_secrets)
    if (node == common) return &secret;
  return nullptr;
}

CreatedPath create_update_path(Tree& tree, TreePrivate& mine, LeafNode leaf,
                               ByteView signature_private_key, GroupContext& provisional,
                               const std::vector<std::uint32_t>& joiners) {
  return create_update_path(tree, mine, std::move(leaf), signer_of(signature_private_key),
                            provisional, joiners);
}

CreatedPath create_update_path(Tree& tree, TreePrivate& mine, LeafNode leaf,
                               const crypto::Ed25519Signer& signer, GroupContext& provisional,
                               const std::vector<std::uint32_t>& joiners) {
  const std::uint32_t me = mine.leaf_index;
  if (!tree.leaf(me)) throw Error(err::blank_leaf);
  Tree t = tree;
  TreePrivate p = mine;
  std::vector<Tree::PathStep> steps = t.filtered_direct_path(me);

  CreatedPath out;
  crypto::SecretBytes leaf_secret(crypto::random_bytes(kHashSize));
  hpke::KeyPair leaf_keys = node_key_pair(leaf_secret.view());
  crypto::SecretBytes secret = derive_secret(leaf_secret.view(), "path");
  std::vector<HPKEPublicKey> publics;
  forget_direct_path(p, me, t.leaf_count());
  for (const Tree::PathStep& s : steps) {
    hpke::KeyPair kp = node_key_pair(secret.view());
    publics.emplace_back(kp.public_key.begin(), kp.public_key.end());
    p.keys[s.node] = crypto::SecretBytes(kp.private_key.view());
    out.path_secrets.emplace_back(s.node, secret);
    secret = derive_secret(secret.view(), "path");
  }
  out.commit_secret = std::move(secret);

  leaf.encryption_key.assign(leaf_keys.public_key.begin(), leaf_keys.public_key.end());
  leaf.leaf_node_source = LeafNodeSource::commit;
  leaf.lifetime = {};
  leaf.parent_hash = set_path_nodes(t, me, steps, publics);
  leaf.signature = sign_with_label(signer, "LeafNodeTBS",
                                   leaf_node_tbs(leaf, provisional.group_id, me));
  t.set_node(tm::leaf_to_node(me), Node::leaf(leaf));
  p.keys[tm::leaf_to_node(me)] = crypto::SecretBytes(leaf_keys.private_key.view());

  GroupContext ctx = provisional;
  ctx.tree_hash = t.tree_hash();
  Bytes context = encode(ctx);
  out.path.leaf_node = std::move(leaf);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    UpdatePathNode node{publics[i], {}};
    for (std::uint32_t r : resolution_without(t, steps[i].copath_child, joiners)) {
      LabeledCiphertext ct = encrypt_with_label(*t.encryption_key(r), kPathLabel, context,
                                                out.path_secrets[i].second.view());
      node.encrypted_path_secret.push_back({std::move(ct.kem_output), std::move(ct.ciphertext)});
    }
    out.path.nodes.push_back(std::move(node));
  }

  tree = std::move(t);
  mine = std::move(p);
  provisional = std::move(ctx);
  return out;
}

void merge_update_path(Tree& tree, std::uint32_t sender, const UpdatePath& path) {
  if (!tree.leaf(sender)) throw Error(err::blank_leaf);
  std::vector<Tree::PathStep> steps = tree.filtered_direct_path(sender);
  if (path.nodes.size() != steps.size()) throw Error(err::bad_path_length);

  // The path's keys are fresh: none may already sit anywhere the path does not replace.
  std::vector<std::uint32_t> dp = tm::direct_path(tm::leaf_to_node(sender), tree.leaf_count());
  std::set<Bytes> elsewhere;
  for (std::uint32_t n = 0; n < tree.node_count(); ++n) {
    if (tree.is_blank(n) || n == tm::leaf_to_node(sender)) continue;
    if (std::find(dp.begin(), dp.end(), n) != dp.end()) continue;
    elsewhere.insert(*tree.encryption_key(n));
  }
  std::set<Bytes> fresh;
  auto check_new = [&](const Bytes& k) {
    if (elsewhere.count(k) || !fresh.insert(k).second) throw Error(err::duplicate_key);
    // Later paths of every member encrypt to these keys.
    if (!hpke::usable_public_key(k)) throw Error(err::bad_encryption_key);
  };
  check_new(path.leaf_node.encryption_key);
  std::vector<HPKEPublicKey> keys;
  for (const UpdatePathNode& n : path.nodes) {
    check_new(n.encryption_key);
    keys.push_back(n.encryption_key);
  }

  if (path.leaf_node.leaf_node_source != LeafNodeSource::commit) throw Error(err::bad_leaf_source);
  Tree t = tree;
  Bytes expected = set_path_nodes(t, sender, steps, keys);
  if (path.leaf_node.parent_hash != expected) throw Error(err::bad_parent_hash);
  t.set_node(tm::leaf_to_node(sender), Node::leaf(path.leaf_node));
  tree = std::move(t);
}

ReceivedPath process_update_path(Tree& tree, TreePrivate& mine, std::uint32_t sender,
                                 const UpdatePath& path, GroupContext& provisional,
                                 const std::vector<std::uint32_t>& joiners) {
  if (sender == mine.leaf_index) throw Error(err::bad_path_sender);
  Tree t = tree;
  merge_update_path(t, sender, path);
  GroupContext ctx = provisional;
  ctx.tree_hash = t.tree_hash();
  Bytes context = encode(ctx);

  // The lowest node of the sender's path whose copath side holds us: its secret was
  // encrypted to a node of that side we have the key of.
  const std::uint32_t me = tm::leaf_to_node(mine.leaf_index);
  std::vector<Tree::PathStep> steps = t.filtered_direct_path(sender);
  std::size_t k = 0;
  while (k < steps.size() &&
         tm::common_ancestor(me, steps[k].copath_child, t.leaf_count()) != steps[k].copath_child)
    ++k;
  if (k == steps.size()) throw Error(err::no_path_key);
  std::vector<std::uint32_t> res = resolution_without(t, steps[k].copath_child, joiners);
  const auto& cts = path.nodes[k].encrypted_path_secret;
  if (cts.size() != res.size()) throw Error(err::bad_path_length);
  std::size_t pos = 0;
  while (pos < res.size() && !mine.key(res[pos])) ++pos;
  if (pos == res.size()) throw Error(err::no_path_key);

  ReceivedPath out;
  out.node = steps[k].node;
  // The node's public key is the one the sender encrypted to, from the tree itself.
  const HPKEPublicKey* node_key = t.encryption_key(res[pos]);
  if (!node_key) throw Error(err::no_path_key);
  Bytes plain = decrypt_with_label(mine.key(res[pos])->view(), *node_key, kPathLabel, context,
                                   cts[pos].kem_output, cts[pos].ciphertext);
  out.path_secret = crypto::SecretBytes(plain);
  crypto::wipe(plain);

  TreePrivate p = mine;
  forget_direct_path(p, sender, t.leaf_count());
  crypto::SecretBytes secret = out.path_secret;
  for (std::size_t i = k; i < steps.size(); ++i) {
    hpke::KeyPair kp = node_key_pair(secret.view());
    const HPKEPublicKey& sent = path.nodes[i].encryption_key;
    if (!std::equal(kp.public_key.begin(), kp.public_key.end(), sent.begin(), sent.end()))
      throw Error(err::path_key_mismatch);
    p.keys[steps[i].node] = crypto::SecretBytes(kp.private_key.view());
    secret = derive_secret(secret.view(), "path");
  }
  out.commit_secret = std::move(secret);

  tree = std::move(t);
  mine = std::move(p);
  provisional = std::move(ctx);
  return out;
}

}  // namespace velt::mls
