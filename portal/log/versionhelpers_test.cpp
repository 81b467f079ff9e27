// The system's version checks and name on Linux, against python's view of the same system.
#include "portal/log/versionhelpers.h"

#include <sstream>

#include <gtest/gtest.h>

#include "portal/testing/test_oracle.h"

namespace tarvelo {
namespace {

TEST(VersionHelpers, NameIsKernelAndDistribution) {
  // Python builds the name the same way and encodes it with cp1250, turning the characters cp1250
  // lacks into "?". The library's ANSI conversion must therefore give the same bytes.
  std::string expected = tarvelo_test::Python(
      "import os, platform, sys\n"
      "name = 'Linux ' + os.uname().release\n"
      "try:\n"
      "    pretty = platform.freedesktop_os_release().get('PRETTY_NAME', '')\n"
      "except OSError:\n"
      "    pretty = ''\n"
      "if pretty:\n"
      "    name += ', ' + pretty\n"
      "sys.stdout.buffer.write(name.encode('cp1250', errors='replace'))\n");
  EXPECT_EQ(GetWindowsVersionName(), expected);
}

TEST(VersionHelpers, VersionCheckComparesKernelFieldsFromTheLeft) {
  // The same leading fields that ParseKernelRelease reads, with a missing minor or patch printed
  // as 0.
  std::istringstream kernel(tarvelo_test::Python(
      "import os, re\n"
      "m = re.match(r'(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?', os.uname().release)\n"
      "print(*(int(g or 0) for g in m.groups()))\n"));
  int major = 0, minor = 0, patch = 0;
  // Stops the test when python does not print three integers.
  ASSERT_TRUE(kernel >> major >> minor >> patch);
  struct Case {
    const char* what;
    int major, minor, patch;
    bool expected;
  };
  // Each case asks for a version just above or below the running one. When minor is 0, the
  // lower-minor case falls back to the running version itself, which still passes.
  const Case cases[] = {
      {"the running version itself", major, minor, patch, true},
      {"one patch level more", major, minor, patch + 1, false},
      {"one minor more", major, minor + 1, 0, false},
      {"one major more", major + 1, 0, 0, false},
      {"a lower major passes whatever the minor", major - 1, 65535, 65535, true},
      {"a lower minor passes whatever the patch", major, minor > 0 ? minor - 1 : 0,
       minor > 0 ? 65535 : patch, true},
      {"nothing asked", 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A WORD holds 0 to 65535, so 65535 is the largest minor or patch that can be asked for.
    EXPECT_EQ(IsWindowsVersionOrGreater(static_cast<WORD>(c.major), static_cast<WORD>(c.minor),
                                        static_cast<WORD>(c.patch)),
              c.expected);
  }
}

TEST(VersionHelpers, ServerEditionFollowsOsRelease) {
  // Without os-release python raises OSError and prints nothing, so the expected answer is then
  // false.
  std::string variant = tarvelo_test::Python(
      "import platform\n"
      "try:\n"
      "    print(platform.freedesktop_os_release().get('VARIANT_ID', ''), end='')\n"
      "except OSError:\n"
      "    pass\n");
  EXPECT_EQ(IsWindowsServer(), variant == "server");
}

TEST(VersionHelpers, OsReleaseValues) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string_view value;  // of PRETTY_NAME
  };
  // Among these, the escape case reads a \"b\" \$c \\d inside double quotes and expects a "b" $c
  // \d.
  const Case cases[] = {
      {"double quotes", "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"single quotes", "PRETTY_NAME='Fedora Linux 40'", "Fedora Linux 40"},
      {"no quotes", "PRETTY_NAME=Alpine", "Alpine"},
      {"escapes inside double quotes", "PRETTY_NAME=\"a \\\"b\\\" \\$c \\\\d\"", "a \"b\" $c \\d"},
      {"a comment is no assignment", "#PRETTY_NAME=\"no\"\nPRETTY_NAME=\"yes\"", "yes"},
      {"the last assignment wins", "PRETTY_NAME=one\nPRETTY_NAME=two\n", "two"},
      {"CR LF line ends", "PRETTY_NAME=\"x y\"\r\nID=z\r\n", "x y"},
      {"a longer key is another key", "PRETTY_NAME_EXTRA=no\n", ""},
      {"absent", "ID=debian\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case asks for PRETTY_NAME; an absent key must give the empty string.
    EXPECT_EQ(OsReleaseValue(c.text, "PRETTY_NAME"), c.value);
  }
}

}  // namespace
}  // namespace tarvelo
