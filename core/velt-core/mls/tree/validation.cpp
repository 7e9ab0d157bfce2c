#include "mls/tree/validation.h"

#include <algorithm>
#include <set>

#include "mls/crypto_errors.h"
#include "mls/error.h"
#include "mls/hpke.h"
#include "mls/suite.h"
#include "mls/tree/tree_errors.h"
#include "mls/tree_math.h"

namespace velt::mls {

namespace tm = tree_math;

namespace {

template <class T>
bool contains(const std::vector<T>& list, T v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Extension and proposal types every client supports without listing them.
bool default_extension(ExtensionType t) { return t >= 1 && t <= 5; }
bool default_proposal(ProposalType t) { return t >= 1 && t <= 7; }

void check_capabilities(const LeafNode& leaf, const Extensions& group_extensions) {
  const Capabilities& caps = leaf.capabilities;
  if (!contains(caps.versions, kMls10) ||
      !contains(caps.cipher_suites, kSuiteX25519Aes128Sha256Ed25519))
    throw Error(err::bad_capabilities);
  for (const Extension& ext : leaf.extensions)
    if (!default_extension(ext.extension_type) && !contains(caps.extensions, ext.extension_type))
      throw Error(err::bad_capabilities);
  if (has_duplicate_extensions(leaf.extensions)) throw Error(err::bad_capabilities);
  if (!contains(caps.credentials, leaf.credential.credential_type))
    throw Error(err::bad_capabilities);
  if (const Extension* e = find_extension(group_extensions, extension_type::required_capabilities)) {
    auto req = extension_value<RequiredCapabilities>(*e);
    for (ExtensionType t : req.extension_types)
      if (!default_extension(t) && !contains(caps.extensions, t)) throw Error(err::bad_capabilities);
    for (ProposalType t : req.proposal_types)
      if (!default_proposal(t) && !contains(caps.proposals, t)) throw Error(err::bad_capabilities);
    for (CredentialType t : req.credential_types)
      if (!contains(caps.credentials, t)) throw Error(err::bad_capabilities);
  }
}

LeafNodeSource expected_source(LeafUse use) {
  switch (use) {
    case LeafUse::key_package: return LeafNodeSource::key_package;
    case LeafUse::update: return LeafNodeSource::update;
    default: return LeafNodeSource::commit;
  }
}

}  // namespace

bool leaf_signature_valid(const LeafNode& leaf, ByteView group_id, std::uint32_t leaf_index) {
  return verify_with_label(leaf.signature_key, "LeafNodeTBS",
                           leaf_node_tbs(leaf, group_id, leaf_index), leaf.signature);
}

void validate_leaf_node(const Tree& tree, const LeafNode& leaf, LeafUse use, ByteView group_id,
                        std::uint32_t leaf_index, const LeafCheck& check) {
  // Only basic credentials are in use; their identity is checked by the layer that knows
  // who the members are.
  if (leaf.credential.credential_type != credential_type::basic) throw Error(err::bad_credential);
  if (!hpke::usable_public_key(leaf.encryption_key)) throw Error(err::bad_encryption_key);
  if (!check.signature_verified && !leaf_signature_valid(leaf, group_id, leaf_index))
    throw Error(err::bad_leaf_signature);
  check_capabilities(leaf, check.group_extensions);
  if (use != LeafUse::in_tree && leaf.leaf_node_source != expected_source(use))
    throw Error(err::bad_leaf_source);
  if (check.now && leaf.leaf_node_source == LeafNodeSource::key_package &&
      (*check.now < leaf.lifetime.not_before || *check.now > leaf.lifetime.not_after))
    throw Error(err::expired_lifetime);

  for (std::uint32_t m : tree.members()) {
    if (m == leaf_index) continue;
    const LeafNode& other = *tree.leaf(m);
    if (!contains(other.capabilities.credentials, leaf.credential.credential_type) ||
        !contains(leaf.capabilities.credentials, other.credential.credential_type))
      throw Error(err::bad_credential);
    if (other.signature_key == leaf.signature_key || other.encryption_key == leaf.encryption_key)
      throw Error(err::duplicate_key);
  }
  if (use == LeafUse::update) {
    const LeafNode* old = tree.leaf(leaf_index);
    if (!old) throw Error(err::blank_leaf);
    if (old->encryption_key == leaf.encryption_key) throw Error(err::same_encryption_key);
  }
}

void validate_tree(const Tree& tree, ByteView group_id, const TreeCheck& check) {
  std::set<Bytes> keys;
  for (std::uint32_t n = 0; n < tree.node_count(); ++n) {
    if (tree.is_blank(n)) continue;
    if (!keys.insert(*tree.encryption_key(n)).second) throw Error(err::duplicate_key);
    if (!hpke::usable_public_key(*tree.encryption_key(n))) throw Error(err::bad_encryption_key);
    if (tm::is_leaf(n)) {
      std::uint32_t li = tm::node_to_leaf(n);
      validate_leaf_node(tree, *tree.leaf(li), LeafUse::in_tree, group_id, li, check);
      continue;
    }
    // An unmerged leaf is a member below the parent, and every non-blank node between
    // them lists it too: it joined after they were set.
    const ParentNode& p = *tree.parent_node(n);
    std::set<std::uint32_t> seen;
    for (std::uint32_t l : p.unmerged_leaves) {
      if (!seen.insert(l).second || !tree.leaf(l)) throw Error(err::bad_unmerged);
      std::uint32_t x = tm::leaf_to_node(l);
      if (tm::common_ancestor(x, n, tree.leaf_count()) != n) throw Error(err::bad_unmerged);
      for (std::uint32_t a = tm::parent(x, tree.leaf_count()); a != n;
           a = tm::parent(a, tree.leaf_count())) {
        const ParentNode* mid = tree.parent_node(a);
        if (mid && !contains(mid->unmerged_leaves, l)) throw Error(err::bad_unmerged);
      }
    }
  }
  // Last, once every unmerged list is known to point at members below its node.
  if (!tree.parent_hashes_valid()) throw Error(err::bad_parent_hash);
}

}  // namespace velt::mls
