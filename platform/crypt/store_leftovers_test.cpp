// What interrupted writers leave in a store folder goes with the next write to the store: their
// temporary files, key links without their certificate and, once old enough to be no import on
// its way, key files no link names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/store_files.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using platform::crypt::AddDisposition;
using platform::crypt::CertStore;
// Files put into a store folder are owner-only, as the store's own.
using crypt_testing::WriteOwnerOnlyFile;

TEST(StoreLeftoversTest, NextWriteRemovesOrphansOnly) {
  testing_support::ScopedUserState state;
  const auto my = CertStore::OpenSystem(platform::crypt::kStoreMy);
  ASSERT_TRUE(my);
  const fs::path folder = platform::crypt::SystemStoreFolder(platform::crypt::kStoreMy);
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  const std::string link =
      "provider=Nodrim Software Provider\ncontainer=linked\ntype=0\nspec=1\nkind=software\n";
  ASSERT_TRUE(WriteOwnerOnlyFile(folder / "0123456789abcdef0123456789abcdef01234567.link", link));
  ASSERT_TRUE(
      WriteOwnerOnlyFile(folder / "0123456789abcdef0123456789abcdef01234567.cer", "not parsed"));
  struct Row {
    const char* what;
    fs::path path;
    bool old;
    bool stays;
  };
  const Row rows[] = {
      {"old key no link names", keys / "orphan.key", true, false},
      {"young key no link names: an import on its way", keys / "young.key", false, true},
      {"old key a link names", keys / "linked.key", true, true},
      {"temporary file under a .tmp- name", folder / ".tmp-a1B2c3", false, false},
      {"temporary key file under a .tmp- name", keys / ".tmp-Z9y8X7", false, false},
      {"some other file", folder / "notes.txt", true, true},
      {"a key link without its certificate: a failed or killed writer's",
       folder / "89abcdef0123456789abcdef0123456789abcdef.link", false, false},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(WriteOwnerOnlyFile(r.path, "x"));
    if (r.old) fs::last_write_time(r.path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // Reading changes nothing; a write clears.
  my->Certificates();
  for (const Row& r : rows) EXPECT_TRUE(fs::exists(r.path)) << r.what;
  ASSERT_TRUE(my->AddCertificate(
      testing_support::ReadFileBytes(crypt_testing::TestPki() / "root-ca.cert.der"),
      AddDisposition::kUseExisting));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(fs::exists(r.path), r.stays);
  }
}

}  // namespace

namespace {

// A key marked pending whose writer is gone goes with the next write at any age, unless the link
// of a certificate in the store names it; a live writer's mark protects its key.
TEST(StoreLeftoversTest, DeadPendingMarkRemovesItsKeyAtOnce) {
  testing_support::ScopedUserState state;
  const auto my = CertStore::OpenSystem(platform::crypt::kStoreMy);
  ASSERT_TRUE(my);
  const fs::path folder = platform::crypt::SystemStoreFolder(platform::crypt::kStoreMy);
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  const auto link_to = [](const std::string& container) {
    return "provider=Nodrim Software Provider\ncontainer=" + container +
           "\ntype=0\nspec=1\nkind=software\n";
  };
  // "linked" has its certificate beside its link; "lone" only the link a killed writer left.
  const std::string linked_stem = "0123456789abcdef0123456789abcdef01234567";
  ASSERT_TRUE(WriteOwnerOnlyFile(folder / (linked_stem + ".link"), link_to("linked")));
  ASSERT_TRUE(WriteOwnerOnlyFile(folder / (linked_stem + ".cer"), "not parsed here"));
  ASSERT_TRUE(WriteOwnerOnlyFile(folder / "89abcdef0123456789abcdef0123456789abcdef.link",
                                 link_to("lone")));
  platform::crypt::PendingKey live;
  ASSERT_TRUE(live.Begin(keys, "live"));
  struct Row {
    const char* what;
    const char* container;
    bool dead_mark;
    bool key_stays;
  };
  const Row rows[] = {
      {"dead mark, no link names the key", "orphan", true, false},
      {"dead mark, a certificate's link names the key", "linked", true, true},
      {"dead mark, only a link without its certificate", "lone", true, false},
      {"a live writer's mark", "live", false, true},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(WriteOwnerOnlyFile(keys / (std::string(r.container) + ".key"), "x"));
    if (r.dead_mark) {
      ASSERT_TRUE(WriteOwnerOnlyFile(keys / (std::string(r.container) + ".pending"), ""));
    }
  }
  ASSERT_TRUE(my->AddCertificate(
      testing_support::ReadFileBytes(crypt_testing::TestPki() / "root-ca.cert.der"),
      AddDisposition::kUseExisting));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(fs::exists(keys / (std::string(r.container) + ".key")), r.key_stays);
    EXPECT_EQ(fs::exists(keys / (std::string(r.container) + ".pending")), !r.dead_mark);
  }
  live.Done();
  EXPECT_FALSE(fs::exists(keys / "live.pending"));
}

}  // namespace
