#include "rate_limit.h"
#include "store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_db.h"

namespace velt::server {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  std::string path;
  void SetUp() override {
    char tmpl[] = "/tmp/velt-store-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    path = test::test_database(dir, "s.db");  // or a PostgreSQL database
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
  static Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }
};

TEST_F(StoreTest, ReopeningKeepsDataAndRefusesANewerSchema) {
  {
    Store s(path);
    s.add_device(b("key"), Bytes(32, 1), 1);
    s.add_delivery(Bytes(32, 1), true, b("p"), 1);
  }
  {
    Store s(path);
    ASSERT_TRUE(s.device(b("key")));
    EXPECT_EQ(s.delivery_count(Bytes(32, 1), true), 1);
    s.db().exec(s.postgres() ? "UPDATE schema_version SET version=99" : "PRAGMA user_version=99");
  }
  EXPECT_THROW(Store{path}, DbError);
}

TEST_F(StoreTest, AFailedTransactionLeavesNothingBehind) {
  Store s(path);
  EXPECT_THROW(s.transaction([&] {
    s.add_account("alice", "a@example.org", Bytes(32, 2), 1);
    s.add_account("alice", "b@example.org", Bytes(32, 3), 1);  // unique name
  }),
               DbError);
  EXPECT_FALSE(s.account_by_email("a@example.org"));
  // And the connection is usable afterwards.
  s.transaction([&] { s.add_account("alice", "a@example.org", Bytes(32, 2), 1); });
  EXPECT_TRUE(s.account_by_name("alice"));
}

TEST_F(StoreTest, DeliveriesStayPerMailboxUntilTheirOwnerAcks) {
  Store s(path);
  Bytes m1(32, 1), m2(32, 2);
  auto a = s.add_delivery(m1, false, b("one"), 1);
  auto other = s.add_delivery(m2, true, b("x"), 1);
  auto c = s.add_delivery(m1, true, b("two"), 1);
  auto list = s.deliveries_after(m1, 0, 10);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, a);
  EXPECT_EQ(list[1].id, c);
  EXPECT_TRUE(list[1].intake);
  EXPECT_EQ(s.deliveries_after(m1, a, 10).size(), 1u);
  s.ack_delivery(m1, other);  // not m1's: stays
  EXPECT_EQ(s.delivery_count(m2, true), 1);
  EXPECT_EQ(s.delivery_count(m2, false), 0);
  s.ack_delivery(m1, a);
  EXPECT_EQ(s.deliveries_after(m1, 0, 10).size(), 1u);
}

TEST_F(StoreTest, KeyPackagesGoOutOldestFirstAndOnce) {
  Store s(path);
  s.add_key_package(b("dev"), b("k1"));
  s.add_key_package(b("dev"), b("k2"));
  EXPECT_EQ(s.take_key_package(b("dev")), b("k1"));
  EXPECT_EQ(s.take_key_package(b("dev")), b("k2"));
  EXPECT_FALSE(s.take_key_package(b("dev")));
}

TEST_F(StoreTest, EpochClaims) {
  Store s(path);
  Bytes g(32, 9), h1(32, 1), h2(32, 2);
  EXPECT_EQ(s.claim_epoch(g, 5, h1, 100), ClaimResult::granted);
  EXPECT_EQ(s.claim_epoch(g, 5, h1, 101), ClaimResult::held);
  EXPECT_EQ(s.claim_epoch(g, 5, h2, 102), ClaimResult::taken);
  // Epochs above 2^63 are distinct claims too.
  EXPECT_EQ(s.claim_epoch(g, ~std::uint64_t{0}, h2, 103), ClaimResult::granted);
  s.prune_claims(101);
  EXPECT_EQ(s.claim_epoch(g, 5, h2, 104), ClaimResult::granted);
}

TEST_F(StoreTest, BackupVersions) {
  Store s(path);
  auto id = s.add_account("alice", "a@example.org", Bytes(32, 2), 1);
  auto data_at = [&](std::uint32_t i) {
    auto p = s.backup_piece(id, i);
    return p ? std::to_string(p->version) + ":" + std::string(p->data.begin(), p->data.end())
             : std::string("none");
  };
  s.put_backup_piece(id, 10, 0, 1, b("v10"));
  EXPECT_EQ(data_at(0), "10:v10");
  // The upload that completes last is the backup, whatever its version: the complete one
  // stays while another is in progress.
  s.put_backup_piece(id, 20, 0, 2, b("v20a"));
  EXPECT_EQ(data_at(0), "10:v10");
  s.put_backup_piece(id, 20, 1, 2, b("v20b"));
  EXPECT_EQ(data_at(1), "20:v20b");
  s.put_backup_piece(id, 15, 0, 1, b("v15"));
  EXPECT_EQ(data_at(0), "15:v15");
  EXPECT_EQ(data_at(1), "none");
  // A piece of the same version with another count starts that version over.
  s.put_backup_piece(id, 30, 0, 3, b("x"));
  s.put_backup_piece(id, 30, 0, 1, b("v30"));
  EXPECT_EQ(data_at(0), "30:v30");
  EXPECT_EQ(data_at(1), "none");
  // Nothing older than the complete backup is kept.
  auto& rows = s.db().sql("SELECT count(*) FROM backup_pieces").bind();
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.i64(0), 1);
  rows.done();
}

TEST_F(StoreTest, InvitesAdmitOneSignUpEach) {
  Store s(path);
  auto id = s.add_account("alice", "a@example.org", Bytes(32, 2), 1);
  s.add_invite("code");
  s.add_invite("code");  // again at the next start: no reset
  EXPECT_TRUE(s.use_invite("code", id));
  s.add_invite("code");
  EXPECT_FALSE(s.use_invite("code", id));
  EXPECT_FALSE(s.use_invite("unknown", id));
}

TEST_F(StoreTest, KeptBlobsExpireTheirDaysAfterTheUploadCompletes) {
  Store s(path);
  const std::int64_t day = 86400000, t0 = 1'000'000;
  Bytes kept(16, 1), forever(16, 2), unfinished(16, 3);
  s.add_blob(kept, b("dev"), 10, 2, 30, t0);
  s.add_blob(forever, b("dev"), 5, 1, std::nullopt, t0);
  s.add_blob(unfinished, b("dev"), 5, 2, 30, t0);
  s.put_blob_chunk(kept, 0, b("123"), t0 + day);
  s.put_blob_chunk(kept, 0, b("12345"), t0 + day);  // a chunk sent again replaces its bytes
  EXPECT_EQ(s.blob(kept, t0)->stored_chunks, 1u);
  EXPECT_EQ(s.blob(kept, t0)->stored_bytes, 5u);
  // The clock starts with the last chunk, not with the start of the upload.
  s.put_blob_chunk(kept, 1, b("67890"), t0 + 2 * day);
  s.put_blob_chunk(forever, 0, b("abcde"), t0);
  s.put_blob_chunk(unfinished, 0, b("abc"), t0);
  auto left = s.blob(kept, t0 + 32 * day - 1);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->stored_chunks, 2u);
  EXPECT_EQ(left->stored_bytes, 10u);
  EXPECT_FALSE(s.blob(kept, t0 + 32 * day));
  EXPECT_TRUE(s.blob(forever, t0 + 1000 * day));
  EXPECT_TRUE(s.blob(unfinished, t0 + 1000 * day));  // an upload in progress never expires...

  s.prune_blobs(t0 + 40 * day, t0 + 1);  // ...but is dropped once abandoned
  EXPECT_FALSE(s.blob(unfinished, t0 + 40 * day));
  EXPECT_TRUE(s.blob(forever, t0 + 40 * day));
  EXPECT_FALSE(s.blob_chunk_data(kept, 0));  // pruned with its chunks
  EXPECT_EQ(s.blob_chunk_data(forever, 0), b("abcde"));
}

TEST_F(StoreTest, BlobsStoredBeforeTheChunkCountsWereKeptAreCountedOnUpgrade) {
  Bytes id(16, 4);
  {
    Store s(path);
    s.add_blob(id, b("dev"), 9, 3, 30, 1);
    s.put_blob_chunk(id, 0, b("1234"), 1);
    s.put_blob_chunk(id, 1, b("56789"), 1);
    // Back to the schema before the counts: the columns gone, the version one lower.
    Stmt& v = s.db().sql(s.postgres() ? "SELECT version FROM schema_version" : "PRAGMA user_version").bind();
    ASSERT_TRUE(v.step());
    const std::string before = std::to_string(v.i64(0) - 1);
    v.done();
    s.db().exec("ALTER TABLE blobs DROP COLUMN stored_chunks");
    s.db().exec("ALTER TABLE blobs DROP COLUMN stored_bytes");
    s.db().exec((s.postgres() ? "UPDATE schema_version SET version=" + before : "PRAGMA user_version=" + before).c_str());
  }
  Store s(path);
  auto blob = s.blob(id, 1);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->stored_chunks, 2u);
  EXPECT_EQ(blob->stored_bytes, 9u);
}

TEST_F(StoreTest, RateBucketsInTheDatabaseHoldForEveryConnection) {
  // Two connections as two servers would hold them, each with its own Limiter leasing
  // from the same bucket: together they get the burst once, then the refill.
  Store a(path), b(path);
  Limiter la, lb;
  la.share([&](const std::string& k, std::int64_t t, double r, double bu, int w) {
    return a.lease_tokens(k, t, r, bu, w);
  });
  lb.share([&](const std::string& k, std::int64_t t, double r, double bu, int w) {
    return b.lease_tokens(k, t, r, bu, w);
  });
  const double rate = 0.5, burst = 6;  // one token per 2 s
  int granted = 0;
  for (int i = 0; i < 10; ++i) {
    granted += la.take("10.0.0.1", 1000, rate, burst);
    granted += lb.take("10.0.0.1", 1000, rate, burst);
  }
  EXPECT_EQ(granted, 6);
  EXPECT_TRUE(la.take("10.0.0.2", 1000, rate, burst));  // another key, its own bucket
  EXPECT_FALSE(lb.take("10.0.0.1", 2999, rate, burst));
  EXPECT_TRUE(lb.take("10.0.0.1", 3000, rate, burst));  // 2 s later: one more
  EXPECT_FALSE(la.take("10.0.0.1", 3000, rate, burst));
  // Leases of a fast bucket come a tenth of a second's worth at a time.
  EXPECT_EQ(a.lease_tokens("fast", 0, 400, 2000, 40), 40);
  EXPECT_EQ(b.lease_tokens("fast", 0, 400, 2000, 5000), 1960);
  EXPECT_EQ(a.lease_tokens("fast", 0, 400, 2000, 1), 0);
  EXPECT_EQ(a.lease_tokens("fast", 10, 400, 2000, 10), 4);
}

}  // namespace
}  // namespace velt::server
