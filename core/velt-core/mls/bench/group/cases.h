// The group engine's benchmark cases at the size of Velt's largest chats (50 members),
// shared by the native benchmarks and the wasm driver. Each step returns a size so the
// work cannot be optimised away.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "crypto/random.h"
#include "mls/group/group.h"

namespace velt::mls::bench {

inline constexpr std::uint64_t kBenchNow = 1'800'000'000;
inline constexpr int kJoiners = 49;

inline GroupConfig bench_config() {
  return GroupConfig::velt([] { return kBenchNow; });
}

struct BenchDevice {
  Bytes seed = crypto::random_bytes(32);
  MemoryKeyStore store;
  KeyPackage publish() {
    KeyPackageBundle b = create_key_package(as_bytes("member"), seed, kBenchNow);
    store_key_package(store, b);
    return b.key_package;
  }
};

// A creator holding 49 claimed key packages, the 50-member group it makes, and the last
// joiner in it.
struct GroupCase {
  BenchDevice creator_device;
  std::vector<BenchDevice> joiners = std::vector<BenchDevice>(kJoiners);
  std::vector<Proposal> adds;
  Bytes welcome;
  std::optional<Group> creator;
  std::optional<Group> member;
  Bytes path_commit;
  Bytes text = Bytes(200, 'x');

  GroupCase() {
    for (BenchDevice& d : joiners) adds.push_back(Proposal{Add{d.publish()}});
    creator = fresh_creator();
    welcome = *creator->commit(adds).welcome;
    creator->merge_pending_commit();
    MemoryKeyStore copy = joiners.back().store;
    member = Group::join(welcome, copy, bench_config(), {});
    path_commit = creator->commit({}).commit;
    creator->discard_pending_commit();
  }

  Group fresh_creator() const {
    return Group::create(crypto::random_bytes(16),
                         create_key_package(as_bytes("creator"), creator_device.seed, kBenchNow),
                         bench_config());
  }

  std::size_t create_key_packages() const {
    std::size_t n = 0;
    const KeyPackageMaker maker(as_bytes("member"), creator_device.seed);
    for (int i = 0; i < kJoiners; ++i) n += maker.make(kBenchNow).key_package.init_key.size();
    return n;
  }
  // The commit adding 49 members; returns the Welcome's size.
  std::size_t commit_adding_49() const {
    Group g = fresh_creator();
    return g.commit(adds).welcome->size();
  }
  std::size_t join() const {
    MemoryKeyStore copy = joiners.back().store;
    return Group::join(welcome, copy, bench_config(), {}).tree().leaf_count();
  }
  std::size_t commit_with_path() {
    std::size_t n = creator->commit({}).commit.size();
    creator->discard_pending_commit();
    return n;
  }
  std::size_t process_commit_with_path() const {
    Group m = *member;
    return m.process(path_commit).kind == Received::Kind::commit ? 1 : 0;
  }
  // 100 application messages, each encrypted by the creator and decrypted by the member.
  std::size_t application_messages_100() {
    std::size_t n = 0;
    for (int i = 0; i < 100; ++i)
      n += member->process(creator->protect_application(text)).application_data.size();
    return n;
  }
};

}  // namespace velt::mls::bench
