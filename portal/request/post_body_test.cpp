// The post body of a long request, which is form-encoded in pieces: against python's reading of
// the same rule over every byte value, across the piece boundaries, byte 0 included.
#include <gtest/gtest.h>

#include <string>

#include "portal/request/request_packing.h"
#include "portal/testing/test_oracle.h"

namespace tarvelo {
namespace {

TEST(PostBody, LongRequestEncodedInPiecesMatchesPython) {
  // Every byte value but 0, over more than two pieces of 1 MiB; a byte 0 near the end is
  // encoded like the others, and what follows it is sent too: a body is whole or not at all.
  std::string request;
  for (std::size_t i = 0; request.size() < (std::size_t{2} << 20) + 7; ++i) {
    request.push_back(static_cast<char>(1 + (i * 7 + (i >> 8)) % 255));
  }
  request.push_back('\0');
  request.append("after the byte 0");
  const std::string ours = PostBody(request, /*packed=*/true);
  const std::string python = tarvelo_test::Python(
      "import sys\n"
      "safe = set(b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'\n"
      "           + b\"!$'()*-.@_\")\n"
      "data = sys.stdin.buffer.read()\n"
      "body = ''.join(chr(b) if b in safe else '+' if b == 32 else '%%%02X' % b for b in data)\n"
      "sys.stdout.write('request=' + body + '&request_compression=zip')\n",
      request);
  EXPECT_EQ(ours.size(), python.size());
  EXPECT_TRUE(ours == python);  // not EXPECT_EQ: a mismatch would print megabytes
}

}  // namespace
}  // namespace tarvelo
