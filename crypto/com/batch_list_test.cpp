// The batch signing list file: what each kind of line gives in the two multi-file lists, names
// in Windows-1250, and the files that cannot be read.
#include "crypto/com/batch_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFileBytes;

// Each row's bytes go to a file of their own. ReadBatchList must return 0, give the entries joined
// by "|" as inputs, and give each entry plus ".esg", joined the same way, as outputs.
TEST(BatchListTest, LinesBecomeInputAndSignaturePaths) {
  testing_support::ScopedUserState user;
  struct Row {
    const char* why;
    std::string file;
    std::u16string inputs;
    std::u16string outputs;
  } rows[] = {
      {"a comment after ';' is dropped, a bare path is whole", "/d/a.txt;comment\n/d/b.txt\n",
       u"/d/a.txt|/d/b.txt", u"/d/a.txt.esg|/d/b.txt.esg"},
      {"CR LF line ends lose the CR", "a\r\nb\r\n", u"a|b", u"a.esg|b.esg"},
      {"a last line without a line feed is an entry", "a\nb", u"a|b", u"a.esg|b.esg"},
      {"an empty line is no entry", "a\n\nb\n", u"a|b", u"a.esg|b.esg"},
      {"nor is an empty first line, a comment alone or an empty last one",
       "\r\na\r\n;comment\r\nb\r\n\r\n", u"a|b", u"a.esg|b.esg"},
      {"a list of empty lines gives two empty lists", "\n\r\n;x\n", u"", u""},
      {"an empty file gives two empty lists", "", u"", u""},
      {"nothing is trimmed", " a ;x\n", u" a ", u" a .esg"},
      {"only the first ';' cuts", "a;b;c\n", u"a", u"a.esg"},
      {"a CR inside a line stays", "a\rb\n", u"a\rb", u"a\rb.esg"},
      {"a NUL in a comment goes with the comment", std::string("a;x\0y\nb\n", 8), u"a|b",
       u"a.esg|b.esg"},
      {"names are Windows-1250", "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD.txt\n",
       u"Příliš žluťoučký.txt", u"Příliš žluťoučký.txt.esg"},
  };
  // Numbers the files list0.txt, list1.txt and so on, so no row reads a file that another row
  // wrote.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path list = user.root() / ("list" + std::to_string(n++) + ".txt");
    WriteFileBytes(list, row.file);
    // A fresh BatchLists per row, so a row never sees lists left by the one before.
    vardec::BatchLists lists;
    // ASSERT leaves the whole test at the first failing read, so no later row is compared against
    // lists that were never filled.
    ASSERT_EQ(vardec::ReadBatchList(list.string(), &lists), 0);
    EXPECT_EQ(lists.inputs, row.inputs);
    EXPECT_EQ(lists.outputs, row.outputs);
  }
}

// Every row names something that ReadBatchList must refuse with 14, whatever the reason; all
// fixtures are made first, under one user root.
TEST(BatchListTest, UnreadableListsAre14) {
  testing_support::ScopedUserState user;
  const fs::path piped = user.root() / "piped.txt";
  WriteFileBytes(piped, "a.txt\nb|c.txt\n");
  const fs::path nul_inside = user.root() / "nul_inside.txt";
  // The explicit length 23 keeps the NUL and the bytes after it, which building from the bare
  // literal would cut off.
  WriteFileBytes(nul_inside, std::string("a.txt\nb.txt\0junk\nc.txt\n", 23));
  const fs::path nul_last = user.root() / "nul_last.txt";
  // These are 12 bytes: the NUL is the file's last byte, with no line feed after it.
  WriteFileBytes(nul_last, std::string("a.txt\nb.txt\0", 12));
  const fs::path folder = user.root() / "folder";
  fs::create_directories(folder);
  const fs::path fifo = user.root() / "fifo.txt";
  // The FIFO has no writer, so a read that waited on it would hang the test; ASSERT stops the test
  // if the FIFO cannot be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path over = user.root() / "over.txt";
  // 4 << 20 is 4194304, so this file is 4194305 bytes.
  WriteFileBytes(over, std::string((4 << 20) + 1, 'a'));
  struct Row {
    const char* why;
    std::string path;
  } rows[] = {
      {"a missing file", (user.root() / "missing.txt").string()},
      {"a folder, whose reading fails before the end", folder.string()},
      {"an entry holding '|' would be two paths", piped.string()},
      // The input path would end at the NUL, its signature path would not.
      {"an entry holding a NUL byte", nul_inside.string()},
      {"a last entry ending in a NUL byte", nul_last.string()},
      {"a device that never ends", "/dev/zero"},
      {"a pipe nobody writes: refused, not waited on", fifo.string()},
      {"one byte over the 4 MiB limit", over.string()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    vardec::BatchLists lists;
    EXPECT_EQ(vardec::ReadBatchList(row.path, &lists), 14);
  }
}

// This is the other side of the limit: a file of exactly 4194304 bytes is still read.
TEST(BatchListTest, AListOfTheLimitsSizeIsRead) {
  testing_support::ScopedUserState user;
  // 4 MiB exactly: lines of 63 letters and a line feed.
  std::string text;
  // (4 << 20) / 64 is 65536 lines of 64 bytes each, 4194304 bytes in all.
  for (int i = 0; i < (4 << 20) / 64; ++i) text += std::string(63, 'a') + '\n';
  WriteFileBytes(user.root() / "full.txt", text);
  vardec::BatchLists lists;
  ASSERT_EQ(vardec::ReadBatchList((user.root() / "full.txt").string(), &lists), 0);
  // 65536 lines of 63 letters give 4128768 characters; with 65535 separators between them that is
  // 4194303.
  EXPECT_EQ(lists.inputs.size(), std::size_t{4 << 20} - 1);  // every line feed became a "|"
}

TEST(BatchListTest, TheListFileIsNamedInWindows1250) {
  testing_support::ScopedUserState user;
  // The file is created under the name written in the source; the read below reaches it only if
  // its path, with byte 0xF9 in place of that letter, is taken as Windows-1250.
  WriteFileBytes(user.root() / "seznam souborů.txt", "a\n");
  vardec::BatchLists lists;
  // "ů" is 0xF9 in Windows-1250.
  EXPECT_EQ(vardec::ReadBatchList((user.root() / "seznam soubor\xF9.txt").string(), &lists), 0);
  EXPECT_EQ(lists.inputs, u"a");
}

}  // namespace
