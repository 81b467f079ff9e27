// The dropped-file list: names read back as built, the cut to the caller's buffer, and blocks
// that are not a whole list.
#include "platform/com/drop_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/data_object.h"

namespace {

// Read: name `index` of `drop` through a buffer of `cch` characters.
std::u16string Read(HDROP drop, UINT index, UINT cch, UINT* copied) {
  std::u16string buffer(cch, u'#');
  *copied = DragQueryFileW(drop, index, buffer.data(), cch);
  return std::u16string(buffer.c_str());
}

TEST(DropFilesTest, NamesComeBackInOrderAndCutToTheBuffer) {
  const std::u16string long_name(300, u'x');
  HDROP drop = platform::com::MakeDropList({u"/a/žluťoučký.txt", long_name, u"b"});
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 3u);
  EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 300u);  // the length without a buffer
  struct Row {
    UINT index;
    UINT cch;
    std::u16string name;
  } rows[] = {
      {0, 260, u"/a/žluťoučký.txt"},
      {1, 260, std::u16string(259, u'x')},  // cut to the buffer, zero-terminated
      {2, 2, u"b"},
      {0, 4, u"/a/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index * 1000 + row.cch);
    UINT copied = 0;
    EXPECT_EQ(Read(drop, row.index, row.cch, &copied), row.name);
    EXPECT_EQ(copied, row.name.size());
  }
  WCHAR buffer[260] = {u'#'};
  EXPECT_EQ(DragQueryFileW(drop, 3, buffer, 260), 0u);  // no such name: nothing written
  EXPECT_EQ(buffer[0], u'#');
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = drop;
  ReleaseStgMedium(&medium);  // frees the block (the sanitizer sees a leak otherwise)
  EXPECT_EQ(medium.hGlobal, nullptr);
}

TEST(DropFilesTest, BlocksThatAreNoWholeListGiveNoNamesPastTheirEnd) {
  // A list whose last name runs to the block's end without its zero.
  const std::u16string name = u"abc";
  HDROP open_ended = GlobalAlloc(GHND, sizeof(DROPFILES) + name.size() * sizeof(char16_t));
  auto* bytes = static_cast<unsigned char*>(GlobalLock(open_ended));
  DROPFILES header{};
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof header, name.data(), name.size() * sizeof(char16_t));
  GlobalUnlock(open_ended);
  // A header pointing beyond the block.
  HDROP beyond = GlobalAlloc(GHND, sizeof(DROPFILES) + 8);
  header.pFiles = 4096;
  std::memcpy(GlobalLock(beyond), &header, sizeof header);
  GlobalUnlock(beyond);
  // Windows-1250 names when fWide is clear.
  HDROP narrow = GlobalAlloc(GHND, sizeof(DROPFILES) + 8);
  header.pFiles = sizeof header;
  header.fWide = FALSE;
  bytes = static_cast<unsigned char*>(GlobalLock(narrow));
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof header, "\x9E" "a\0b\0", 5);
  GlobalUnlock(narrow);

  EXPECT_EQ(DragQueryFileW(open_ended, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(DragQueryFileW(beyond, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(DragQueryFileW(narrow, 0xFFFFFFFF, nullptr, 0), 2u);
  UINT copied = 0;
  EXPECT_EQ(Read(narrow, 0, 260, &copied), u"ža");
  for (HDROP drop : {open_ended, beyond, narrow}) GlobalFree(drop);
}

}  // namespace
