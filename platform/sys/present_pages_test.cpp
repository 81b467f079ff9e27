// MakePresent: the pages of a fresh mapping become resident without their contents changing,
// pages already written keep what they hold, and small or empty ranges are left to the faults;
// AdviseHugePages over a buffer in use keeps its bytes.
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

// Marking the whole 2 MiB pieces of a buffer that already holds data for huge pages changes
// none of its bytes, whether the kernel then serves huge pages or not.
TEST(PresentPages, HugePageAdviceKeepsTheBytes) {
  const std::size_t size = std::size_t{6} << 20;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(map);
  for (std::size_t i = 0; i < (std::size_t{3} << 20); ++i) {
    bytes[i] = static_cast<unsigned char>(i * 7);
  }
  AdviseHugePages(bytes + 1, size - 1);
  AdviseHugePages(bytes, 100);  // no whole piece inside: nothing to mark
  MakePresent(bytes, size);
  for (std::size_t i = 0; i < (std::size_t{3} << 20); ++i) {
    ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7)) << i;
  }
  for (std::size_t i = std::size_t{3} << 20; i < size; i += 4096) ASSERT_EQ(bytes[i], 0) << i;
  ::munmap(map, size);
}

TEST(PresentPages, SmallAndEmptyRangesAreLeftToTheFaults) {
  std::vector<char> buffer(kMakePresentFrom);
  EXPECT_FALSE(MakePresent(buffer.data(), 0));
  EXPECT_FALSE(MakePresent(buffer.data(), kMakePresentFrom - 1));
}

}  // namespace
}  // namespace platform
