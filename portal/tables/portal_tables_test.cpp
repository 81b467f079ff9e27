// The insurer, service and mailbox tables: lookups, the codes with a role of their own, and
// texts that must survive the code pages the request is written in.
#include "portal/tables/portal_tables.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "portal/testing/test_oracle.h"

namespace tarvelo {
namespace {

TEST(PortalTables, InsurerLookupIsExactAndNamesFollowTheIndex) {
  struct Case {
    std::u16string_view code;
    int index;
    std::u16string_view name;  // checked when index >= 0
  };
  const Case cases[] = {
      {u"HOLVA", 0, u"HOLVA"},            // first row
      {u"KARNO", 4, u"KARNO ČR"},         // the name differs from the code
      {u"PILOT-TVL", 7, u"PILOT TVL"},    // last row; hyphen in the code, blank in the name
      {u"PILOT", 6, u"PILOT"},            // a prefix of row 7 is its own row
      {u"karno", -1, u""},                // the caller upper-cases; the table does not
      {u" HOLVA", -1, u""},               // nor does it trim
      {u"", -1, u""},                     // empty code
      {u"PILOT TVL", -1, u""},            // the name is not a code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tarvelo_test::Utf16ToUtf8(c.code));
    int index = IndexOfInsurer(c.code);
    EXPECT_EQ(index, c.index);
    if (c.index >= 0) {
      EXPECT_EQ(InsurerNames[c.index], c.name);
    }
  }
}

TEST(PortalTables, OnlyTheTwoPilotRowsArePilots) {
  for (int i = 0; i < static_cast<int>(kInsurerCount); ++i) {
    SCOPED_TRACE(i);
    bool pilot = InsurerCodes[i].substr(0, 5) == u"PILOT";
    EXPECT_EQ(IsPilotInsurer(i), pilot);
  }
}

TEST(PortalTables, ServiceLookupAndEncodingSelection) {
  struct Case {
    std::u16string_view code;
    int index;
    UINT code_page;        // of the request text
    USHORT crypto_number;  // CfgCodePageNumber
  };
  const Case cases[] = {
      {u"VYU", 0, 852, 8},                          // cp852 service
      {u"ORL", 5, 852, 8},                          // the last cp852 service
      {u"VERPOJ", 3, 28592, 7},                     // ISO-8859-2 service
      {u"AUTORIZACE", 10, 28592, 7},                // accepted like any other code
      {u"SCHRANKA", 7, 28592, 7},                   // the service a mailbox request carries
      {u"SCHRANKA_INTERNAL_BATCH", 16, 28592, 7},   // the mailbox call's own service
      {u"vyu", -1, 0, 0},                           // exact comparison
      {u"VYU ", -1, 0, 0},                          // no trimming here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tarvelo_test::Utf16ToUtf8(c.code));
    int index = IndexOfService(c.code);
    ASSERT_EQ(index, c.index);
    if (index < 0) continue;
    EXPECT_EQ(RequestCodePage(ServiceEncodings[index]), c.code_page);
    EXPECT_EQ(CryptoCodePageNumber(ServiceEncodings[index]), c.crypto_number);
    // The answer's span goes back through the code page of the module's number.
    EXPECT_EQ(CodePageOfCryptoNumber(c.crypto_number), c.code_page);
  }
  EXPECT_EQ(CodePageOfCryptoNumber(9), 1250u) << "any other number: Windows-1250";
  // A name outside the table falls back to Windows-1250.
  EXPECT_EQ(RequestCodePage(u"utf-8"), 1250u);
  EXPECT_EQ(CryptoCodePageNumber(u"CP852"), 6);  // the names are compared exactly
}

TEST(PortalTables, BothMailboxServicesShareTheirDescription) {
  EXPECT_EQ(ServiceDescriptions[IndexOfService(u"SCHRANKA")], u"schránky");
  EXPECT_EQ(ServiceDescriptions[IndexOfService(u"SCHRANKA_INTERNAL_BATCH")], u"schránky");
}

TEST(PortalTables, MailboxOperationsAreExact) {
  struct Case {
    std::u16string_view operation;
    int index;
  };
  const Case cases[] = {
      {u"SCHRANKY", 0},       // the one that takes no identifiers
      {u"ZPRAVA_SMAZ", 5},    // last row
      {u"zpravy_vse", -1},    // lower case is unknown
      {u" ZPRAVY_VSE", -1},   // not trimmed
      {u"SCHRANKA", -1},      // a service, not an operation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tarvelo_test::Utf16ToUtf8(c.operation));
    EXPECT_EQ(IndexOfMailboxOperation(c.operation), c.index);
  }
}

// A lookup takes the first match, so a repeated code would hide its second row.
TEST(PortalTables, CodesAreUnique) {
  std::set<std::u16string_view> insurers(InsurerCodes.begin(), InsurerCodes.end());
  EXPECT_EQ(insurers.size(), kInsurerCount);
  std::set<std::u16string_view> services(ServiceCodes.begin(), ServiceCodes.end());
  EXPECT_EQ(services.size(), kServiceCount);
  std::set<std::u16string_view> operations(MailboxOperations.begin(), MailboxOperations.end());
  EXPECT_EQ(operations.size(), kMailboxOperationCount);
}

// The login sentence is written in Windows-1250 and converted to the service's code page; a
// description or insurer name that a code page lacks would reach the portal with "?" in it.
// Python's codecs say what each code page holds.
TEST(PortalTables, TextsOfTheLoginSentenceExistInTheirCodePages) {
  std::string lines;
  for (std::size_t i = 0; i < kServiceCount; ++i) {
    std::string codec = ServiceEncodings[i] == u"cp852" ? "cp852" : "iso8859_2";
    lines += codec + "\t" + tarvelo_test::Utf16ToUtf8(ServiceDescriptions[i]) + "\n";
  }
  for (std::u16string_view name : InsurerNames) {
    for (const char* codec : {"cp852", "iso8859_2"}) {
      lines += std::string(codec) + "\t" + tarvelo_test::Utf16ToUtf8(name) + "\n";
    }
  }
  std::string out = tarvelo_test::Python(
      "import sys\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    codec, text = line.split('\\t')\n"
      "    text.encode('cp1250')\n"
      "    try:\n"
      "        text.encode(codec)\n"
      "    except UnicodeEncodeError:\n"
      "        print(codec, text)\n",
      lines);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tarvelo
