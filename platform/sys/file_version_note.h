// NODRIM_FILE_VERSION(major, minor, build, revision): puts the version note that
// platform::ReadFileVersion reads into the program or library whose source uses it (once, at
// namespace scope, in a file linked into that program directly). The arguments are numbers
// below 65536, or macros that expand to them.
// NODRIM_FILE_VERSION_TEXT(name, value): one text of the version information beside it (as
// "ProductName" or "FileDescription" of a version resource), a note of type 2 whose descriptor
// is the name and the value, each ended by NUL; both are string literals (UTF-8).
#pragma once

#define NODRIM_FILE_VERSION(major, minor, build, revision) \
  NODRIM_FILE_VERSION_NOTE_(major, minor, build, revision)

#define NODRIM_FILE_VERSION_NOTE_(major, minor, build, revision)                   \
  __asm__(".pushsection .note.nodrim.version,\"a\",@note\n"                        \
          ".balign 4\n"                                                            \
          ".long 7\n" /* size of the owner name, its NUL included */               \
          ".long 8\n" /* size of the descriptor: two 32-bit halves */              \
          ".long 1\n" /* the note type: a file version */                          \
          ".asciz \"Nodrim\"\n"                                                    \
          ".balign 4\n"                                                            \
          ".long ((" #major ") << 16) | (" #minor ")\n"                            \
          ".long ((" #build ") << 16) | (" #revision ")\n"                         \
          ".popsection\n")

#define NODRIM_FILE_VERSION_TEXT(name, value)                                      \
  __asm__(".pushsection .note.nodrim.version,\"a\",@note\n"                        \
          ".balign 4\n"                                                            \
          ".long 7\n"                                                              \
          ".long 2f - 1f\n" /* size of the descriptor: both texts, NULs included */ \
          ".long 2\n"       /* the note type: a version text */                    \
          ".asciz \"Nodrim\"\n"                                                    \
          ".balign 4\n"                                                            \
          "1: .asciz \"" name "\"\n"                                               \
          ".asciz \"" value "\"\n"                                                 \
          "2: .balign 4\n"                                                         \
          ".popsection\n")
