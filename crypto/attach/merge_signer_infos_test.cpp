// MergeSignerInfoSets and AppendMissingMembers on hand-made sets: the existing members first and
// unchanged, the input's new ones after them in their order, nothing re-sorted.
#include "crypto/attach/merge_signer_infos.h"

#include <gtest/gtest.h>

#include <vector>

#include "crypto/cms/testing/cms_test_support.h"

namespace {

using cms_testing::ByteVector;
using cms_testing::Concat;
using cms_testing::Tlv;

// Members that DER order would put the other way round (0x01 sorts before 0x05).
const ByteVector kA = Tlv(0x30, {0x05});
// kB's single content byte sorts before kA's, so a result in DER set order would put kB first.
const ByteVector kB = Tlv(0x30, {0x01});
// kC has two content bytes, so its encoding differs from kA and kB in length as well.
const ByteVector kC = Tlv(0x30, {0x03, 0x03});

// Expected output for each input pair. For input {kC, kA, kB} and existing {kA}, kA is known, so
// kC then kB follow it, giving {kA, kC, kB}. A truncated set such as 0x31 0x05 with only two bytes
// after it cannot be read and gives 32.
TEST(MergeSignerInfoSetsTest, Table) {
  struct Row {
    const char* comment;
    ByteVector input;
    ByteVector existing;
    LONG result;
    ByteVector out;  // empty: no output
  } rows[] = {
      {"one new signer after the existing one, not sorted", Tlv(0x31, kB), Tlv(0x31, kA), 0,
       Tlv(0x31, Concat({kA, kB}))},
      {"only the missing ones, in the input's order", Tlv(0x31, Concat({kC, kA, kB})),
       Tlv(0x31, kA), 0, Tlv(0x31, Concat({kA, kC, kB}))},
      {"every signer known: nothing", Tlv(0x31, kA), Tlv(0x31, Concat({kB, kA})), 0, {}},
      {"equal length, other bytes: a new signer", Tlv(0x31, Tlv(0x30, {0x06})), Tlv(0x31, kA), 0,
       Tlv(0x31, Concat({kA, Tlv(0x30, {0x06})}))},
      {"an empty existing set takes them all", Tlv(0x31, kA), Tlv(0x31, {}), 0, Tlv(0x31, kA)},
      {"input that is no SET", Tlv(0x30, kA), Tlv(0x31, kA), 32, {}},
      {"existing set truncated", Tlv(0x31, kB), {0x31, 0x05, 0x30, 0x01}, 32, {}},
      {"a member running past its set", Tlv(0x31, {0x30, 0x05, 0x01}), Tlv(0x31, kA), 32, {}},
      {"bytes after the set", Concat({Tlv(0x31, kB), {0x00}}), Tlv(0x31, kA), 32, {}},
      {"no input", {}, Tlv(0x31, kA), 32, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Copies taken before the call show that neither input span is written through.
    const ByteVector input_before = row.input, existing_before = row.existing;
    // A sentinel byte in out checks that the function clears out on every path, including errors
    // and the case where nothing is added.
    std::vector<BYTE> out = {0xEE};
    EXPECT_EQ(vardec::MergeSignerInfoSets(row.input, row.existing, &out), row.result);
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(row.input, input_before);
    EXPECT_EQ(row.existing, existing_before);
  }
}

// The [0] and [1] tags stand for the certificates and crls lists. An empty vector is an absent
// list. For input {kA, kB} and existing {kB}, only kA is missing, so the result is {kB, kA} with
// added 1.
TEST(AppendMissingMembersTest, AbsentListsAndTheirTags) {
  struct Row {
    const char* comment;
    BYTE tag;
    ByteVector input;
    ByteVector existing;
    ByteVector out;
    std::size_t added;
  } rows[] = {
      {"certificates only in the input", 0xA0, Tlv(0xA0, kA), {}, Tlv(0xA0, kA), 1},
      {"crls only in the existing file", 0xA1, {}, Tlv(0xA1, kB), Tlv(0xA1, kB), 0},
      {"neither has the list", 0xA1, {}, {}, {}, 0},
      {"digest algorithms joined", 0x31, Tlv(0x31, Concat({kA, kB})), Tlv(0x31, kB),
       Tlv(0x31, Concat({kB, kA})), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::vector<BYTE> out;
    // 99 is a sentinel that shows added is always written, including 0 when both lists are absent.
    std::size_t added = 99;
    EXPECT_EQ(vardec::AppendMissingMembers(row.tag, row.input, row.existing, &out, &added), 0);
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(added, row.added);
  }
}

}  // namespace
