// The enumerations' hash and content-encryption numbers against the configuration's name
// tables, which carry each enumerator's name as text: the two must name the same numbers.
#include "crypto/engine/vd_enums.h"

#include <gtest/gtest.h>

#include <string_view>

#include "crypto/engine/algorithm_tables.h"

namespace {

// Named pairs an enumerator's value with its spelling in the source, so a failure can say which
// enumerator's number disagrees with the table.
struct Named {
  SHORT value;
  std::string_view enumerator;
};

TEST(VdEnumsTest, HashNumbersAreThoseOfTheHashTable) {
  const Named cases[] = {
      {vdHashAlgMd2, "vdHashAlgMd2"},       {vdHashAlgMd4, "vdHashAlgMd4"},
      {vdHashAlgMd5, "vdHashAlgMd5"},       {vdHashAlgSha1, "vdHashAlgSha1"},
      {vdHashAlgSha224, "vdHashAlgSha224"}, {vdHashAlgSha256, "vdHashAlgSha256"},
      {vdHashAlgSha384, "vdHashAlgSha384"}, {vdHashAlgSha512, "vdHashAlgSha512"},
  };
  // Checking the count first means the table can hold no row beyond the enumerators listed here; a
  // new table row without a new case fails at this line.
  ASSERT_EQ(std::size(cases), vardec::HashAlgorithms().size());
  for (const Named& c : cases) {
    // The enumerator's name is attached to every failure inside this iteration.
    SCOPED_TRACE(c.enumerator);
    const vardec::HashAlgorithm* row = vardec::FindHashByNumber(c.value);
    // ASSERT rather than EXPECT, because the next line dereferences the row.
    ASSERT_NE(row, nullptr);
    // A row found under the number must carry the same enumerator name, so two enumerators sharing
    // a number, or swapped numbers, fail here.
    EXPECT_EQ(row->enumerator, c.enumerator);
  }
}

TEST(VdEnumsTest, ContentEncryptionNumbersAreThoseOfTheAlgorithmTable) {
  const Named cases[] = {
      {vdConEncAlgDes, "vdConEncAlgDes"},
      {vdConEncAlg3Des, "vdConEncAlg3Des"},
      {vdConEncAlgRc2, "vdConEncAlgRc2"},
      {vdConEncAlgRc4, "vdConEncAlgRc4"},
      {vdConEncAlgAes128Cbc, "vdConEncAlgAes128Cbc"},
      {vdConEncAlgAes192Cbc, "vdConEncAlgAes192Cbc"},
      {vdConEncAlgAes256Cbc, "vdConEncAlgAes256Cbc"},
      {vdConEncAlgAes128Wrap, "vdConEncAlgAes128Wrap"},
      {vdConEncAlgAes192Wrap, "vdConEncAlgAes192Wrap"},
      {vdConEncAlgAes256Wrap, "vdConEncAlgAes256Wrap"},
  };
  ASSERT_EQ(std::size(cases), vardec::ContentEncryptionAlgorithms().size());
  for (const Named& c : cases) {
    SCOPED_TRACE(c.enumerator);
    // The content-encryption rows are found through the generic FindNamed lookup over the table,
    // rather than through a lookup written for this table as the hash test uses.
    const vardec::NamedValue* row =
        vardec::FindNamed(vardec::ContentEncryptionAlgorithms(), c.value);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->enumerator, c.enumerator);
  }
}

}  // namespace
