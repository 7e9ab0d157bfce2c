// TreeKEM (RFC 9420 §7.4–7.6): refreshing a member's path with an UpdatePath and taking
// one in. The public tree (Tree) and our private keys (TreePrivate) are kept apart; the
// functions here change both only when they succeed.
//
// For the group layer:
//   create_update_path   the committer's side, on the tree after the commit's proposals.
//   process_update_path  a receiver's side, on the same tree; call validate_leaf_node
//                        (LeafUse::commit) on the path's leaf first.
//   TreePrivate::implant a joiner's path secret from a Welcome.
// Both sides fill in the provisional GroupContext's tree_hash themselves, because the
// path secrets are encrypted under the context of the tree with the path merged.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/curve25519.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/group.h"
#include "mls/wire/proposals.h"

namespace velt::mls {

// The HPKE private keys one member holds: its leaf's and those of the parents on its
// direct path it learnt, by node index.
struct TreePrivate {
  std::uint32_t leaf_index = 0;
  std::map<std::uint32_t, crypto::SecretBytes> keys;

  const crypto::SecretBytes* key(std::uint32_t node) const;
  // The key of `node` derived from its path secret.
  void set_path_secret(std::uint32_t node, ByteView path_secret);
  // A path secret received for `node` (which must be on our filtered direct path) and
  // those derived from it for every node above it there; each derived key must be the
  // one the tree holds, or nothing is kept.
  void implant(const Tree& tree, std::uint32_t node, ByteView path_secret);
  // Drops the keys of nodes that went blank or are no longer above our leaf (after an
  // Update or Remove blanked a path, or the tree was truncated).
  void prune(const Tree& tree);
  // Every key belongs to a non-blank node whose public key matches it.
  bool consistent_with(const Tree& tree) const;
};

struct CreatedPath {
  UpdatePath path;
  // The path secret of each node of the filtered direct path, in the path's order
  // (a Welcome hands a joiner the one of its lowest common node with us).
  std::vector<std::pair<std::uint32_t, crypto::SecretBytes>> path_secrets;
  crypto::SecretBytes commit_secret;

  // The path secret for a new member at leaf `joiner`, or nullptr.
  const crypto::SecretBytes* path_secret_for(std::uint32_t committer, std::uint32_t joiner,
                                             std::uint32_t leaf_count) const;
};

// Gives `leaf` (our leaf as it should read, its signature key matching
// signature_private_key) a fresh encryption key, refreshes our filtered direct path,
// merges it into `tree` and `mine`, sets provisional.tree_hash and encrypts each path
// secret to the copath resolution without the members in `joiners` (leaf indices).
CreatedPath create_update_path(Tree& tree, TreePrivate& mine, LeafNode leaf,
                               const crypto::Ed25519Signer& signer, GroupContext& provisional,
                               const std::vector<std::uint32_t>& joiners);
CreatedPath create_update_path(Tree& tree, TreePrivate& mine, LeafNode leaf,
                               ByteView signature_private_key, GroupContext& provisional,
                               const std::vector<std::uint32_t>& joiners);

// Sets the sender's path into the tree: checks its length against the filtered direct
// path, that its keys are new to the tree and that the leaf's parent hash matches.
void merge_update_path(Tree& tree, std::uint32_t sender, const UpdatePath& path);

struct ReceivedPath {
  crypto::SecretBytes commit_secret;
  std::uint32_t node = 0;         // the node whose path secret was sent to us
  crypto::SecretBytes path_secret;  // that path secret
};

// Merges the path, sets provisional.tree_hash, decrypts the path secret meant for us,
// derives the keys above it and checks them against the path's public keys.
ReceivedPath process_update_path(Tree& tree, TreePrivate& mine, std::uint32_t sender,
                                 const UpdatePath& path, GroupContext& provisional,
                                 const std::vector<std::uint32_t>& joiners);

}  // namespace velt::mls
