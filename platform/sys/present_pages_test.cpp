// MakePresent: the pages of a fresh mapping become resident without their contents changing,
// pages already written keep what they hold, and small or empty ranges are left to the faults.
#include "platform/sys/present_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform {
namespace {

// ResidentPages: how many of the `pages` pages at `p` the kernel holds in memory.
std::size_t ResidentPages(void* p, std::size_t pages) {
  std::vector<unsigned char> resident(pages);
  if (::mincore(p, pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), resident.data()) !=
      0) {
    return 0;
  }
  std::size_t n = 0;
  for (unsigned char r : resident) n += r & 1;
  return n;
}

TEST(PresentPages, FreshMappingBecomesResidentAndKeepsItsBytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = 64;
  const std::size_t size = pages * page;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(map);
  std::memset(bytes, 0x5A, page);  // the first page already holds data
  ASSERT_EQ(ResidentPages(map, pages), 1u);

  // From inside the first page to the end: the range is widened to whole pages.
  if (!MakePresent(bytes + 100, size - 100)) {
    ::munmap(map, size);
    GTEST_SKIP() << "the kernel cannot make pages present ahead (before Linux 5.14)";
  }
  EXPECT_EQ(ResidentPages(map, pages), pages);
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(bytes[page - 1], 0x5A);
  for (std::size_t i = page; i < size; i += 1024) ASSERT_EQ(bytes[i], 0) << i;
  ::munmap(map, size);
}

TEST(PresentPages, SmallAndEmptyRangesAreLeftToTheFaults) {
  std::vector<char> buffer(kMakePresentFrom);
  EXPECT_FALSE(MakePresent(buffer.data(), 0));
  EXPECT_FALSE(MakePresent(buffer.data(), kMakePresentFrom - 1));
}

}  // namespace
}  // namespace platform
