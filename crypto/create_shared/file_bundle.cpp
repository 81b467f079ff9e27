// Building a file bundle from a list of files, recognising one, and saving the last message as
// a file or unpacking the bundle it holds into a folder. Unpacking reads the whole header and
// refuses any record that could leave the folder or reach past the message before it writes.
#include "crypto/create_shared/file_bundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/file_io.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/create_shared/present_pages.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "platform/sys/file_info.h"
#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"
#include "platform/win_error.h"

namespace {

constexpr int kMagicMessage = 9009;      // "NodrimFiles:"
constexpr DWORD kLengthFieldSize = 9;    // "%08x|"
constexpr DWORD kRecordFieldsSize = 73;  // "|" after the name and eight "%08x|"
constexpr DWORD kHeaderLengthMin = 21;   // the magic and the length field

// A path of the list: where it starts in the rewritten list and how long it is.
struct ListEntry {
  std::string::size_type start;
  std::string::size_type length;
};

// NormaliseList: `list` with runs of "|" as one and one "|" at either end removed.
std::string NormaliseList(const std::string& list) {
  std::string out;
  out.reserve(list.size());
  for (char c : list) {
    if (c == '|' && !out.empty() && out.back() == '|') continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '|') out.pop_back();
  if (!out.empty() && out.front() == '|') out.erase(0, 1);
  return out;
}

// SplitList: the non-empty entries of `list` between "|" and LF.
std::vector<ListEntry> SplitList(const std::string& list) {
  std::vector<ListEntry> entries;
  std::string::size_type start = 0;
  for (std::string::size_type i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == '|' || list[i] == '\n') {
      if (i > start) entries.push_back({start, i - start});
      start = i + 1;
    }
  }
  return entries;
}

// BaseName: the part of `path` after its last "\" or "/" (the whole path when it has none).
std::string BaseName(const std::string& path) {
  const std::string::size_type sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// AppendHex: `value` as "%08x|".
void AppendHex(std::string* out, DWORD value) {
  char field[16];
  std::snprintf(field, sizeof field, "%08x|", static_cast<unsigned>(value));
  out->append(field);
}

// ReadHexField: the field at *pos of the first `limit` bytes of `text`: one to eight
// hexadecimal digits closed by "|". On success *pos moves past the "|".
bool ReadHexField(const BYTE* text, DWORD limit, DWORD* pos, DWORD* value) {
  DWORD v = 0;
  DWORD i = *pos;
  for (; i < limit && text[i] != '|'; ++i) {
    const BYTE c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    if (i - *pos == 8) return false;
    v = (v << 4) | static_cast<DWORD>(digit);
  }
  if (i == *pos || i >= limit) return false;
  *value = v;
  *pos = i + 1;
  return true;
}

// A record of the bundle header.
struct BundleRecord {
  std::string name;  // ANSI
  DWORD size;
  FILETIME creation;
  FILETIME access;
  FILETIME write;
  DWORD attributes;
};

// SafeName: whether `name` names a file inside the destination folder and nothing else.
bool SafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// ParseBundle: the records and the content offset of a bundle of `length` bytes; false when
// it is not one, when a field cannot be read, a name is not a plain file name, or the sizes
// reach past the message.
bool ParseBundle(const BYTE* msg, DWORD length, std::vector<BundleRecord>* records,
                 DWORD* content_start) {
  const std::string magic = vardec::AnsiMessageText(kMagicMessage);
  if (length < magic.size() || std::memcmp(msg, magic.data(), magic.size()) != 0) return false;
  DWORD pos = static_cast<DWORD>(magic.size());
  DWORD header = 0;
  if (!ReadHexField(msg, length, &pos, &header)) return false;
  if (header < kHeaderLengthMin || header >= length) return false;
  const std::uint64_t available = length - header;
  std::uint64_t sum = 0;
  while (pos < header) {
    const auto* name_end = static_cast<const BYTE*>(std::memchr(msg + pos, '|', header - pos));
    if (name_end == nullptr) return false;
    BundleRecord r;
    r.name.assign(reinterpret_cast<const char*>(msg + pos), name_end - (msg + pos));
    if (!SafeName(r.name)) return false;
    pos = static_cast<DWORD>(name_end - msg) + 1;
    DWORD f[8];
    for (DWORD& field : f) {
      if (!ReadHexField(msg, header, &pos, &field)) return false;
    }
    r.size = f[0];
    r.creation = {f[2], f[1]};
    r.access = {f[4], f[3]};
    r.write = {f[6], f[5]};
    r.attributes = f[7];
    sum += r.size;
    if (sum > available) return false;
    records->push_back(std::move(r));
    if (pos < header && msg[pos] == '|') break;  // the closing "|": that was the last record
  }
  if (records->empty()) return false;
  *content_start = header;
  return true;
}

// UnpackBundle: writes each record's bytes to `folder` "\" name. 0, 18 or 20. Without
// replacing (kCreateNew), a name that stands in the folder already refuses the whole bundle
// before anything is written, and one that appears meanwhile refuses its record (those before
// it stay written).
LONG UnpackBundle(const BYTE* msg, DWORD length, const std::string& folder,
                  vardec::WriteMode mode) {
  std::vector<BundleRecord> records;
  DWORD offset = 0;
  if (!ParseBundle(msg, length, &records, &offset)) return kMsgFileBundleHeaderNotFound;
  if (mode == vardec::WriteMode::kCreateNew) {
    for (const BundleRecord& r : records) {
      const std::filesystem::path path = platform::text::FsPathFromAnsi(folder + "\\" + r.name);
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return kMsgFileCreateFailed;
      }
    }
  }
  for (const BundleRecord& r : records) {
    const std::filesystem::path path = platform::text::FsPathFromAnsi(folder + "\\" + r.name);
    // A name that stands as a link in the folder is replaced, never followed.
    platform::AtomicFile file;
    if (!vardec::OpenForWriting(path, mode, &file,
                                (r.attributes & FILE_ATTRIBUTE_READONLY) != 0) ||
        !file.Write(msg + offset, r.size) || !file.Commit()) {
      return kMsgFileCreateFailed;
    }
    offset += r.size;
    // The file system keeps no settable creation time; a refused time leaves the file's own.
    platform::SetFileTimes(path, &r.access, &r.write);
  }
  return 0;
}

}  // namespace

void ReplaceByte(BYTE* buffer, BYTE find, BYTE replace, DWORD length) {
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] == find) buffer[i] = replace;
  }
}

namespace vardec {

LONG BuildFileBundle(CCryptoContext& engine, std::string* file_list, DWORD* header_length,
                     BYTE* buffer, DWORD* total_length, bool with_header,
                     std::string::size_type* rest, void (*on_read)(void*, const BYTE*, DWORD),
                     void* read_context) {
  engine.bundleFileCount = 0;
  // Without a buffer but with `on_read`, the files are handed on in pieces and kept nowhere.
  const bool streaming = buffer == nullptr && on_read != nullptr && !with_header;
  const bool filling = buffer != nullptr || streaming;
  const DWORD given_header = filling ? *header_length : 0;
  const DWORD capacity = filling ? *total_length : 0;
  // The buffer's fresh pages made present ahead of the reads, on a thread of their own.
  std::optional<PresentAhead> ahead;
  if (buffer != nullptr) ahead.emplace(buffer, capacity);
  constexpr DWORD kStreamPiece = DWORD{1} << 20;
  CDataBlob::Buffer piece;
  *header_length = 0;
  *total_length = 0;
  if (rest != nullptr) *rest = std::string::npos;
  try {
    std::string list = NormaliseList(*file_list);
    const std::vector<ListEntry> entries = SplitList(list);
    if (entries.empty()) return kMsgFileOpenFailed;

    const std::string magic = vardec::AnsiMessageText(kMagicMessage);
    std::uint64_t header = with_header ? magic.size() + kLengthFieldSize : 0;
    std::string text;  // the header, written with the buffer
    if (with_header && buffer != nullptr) text = magic + std::string(kLengthFieldSize, ' ');
    std::uint64_t contents = 0;
    const bool separate = (engine.CfgFileSeparator & vdSeparateFileProcessing) != 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string path_text = list.substr(entries[i].start, entries[i].length);
      const std::filesystem::path path = platform::text::FsPathFromAnsi(path_text);
      vardec::UniqueFd fd = vardec::OpenForReading(path);
      if (!fd) return kMsgFileOpenFailed;
      const std::optional<std::uint64_t> size = vardec::FileSize(fd.get());
      // The record keeps 32 bits of size.
      if (!size || *size > std::numeric_limits<DWORD>::max()) return kMsgFileSizeUnknown;
      if (*size == 0) return kMsgEmptyFile;
      const std::string name = BaseName(path_text);
      if (with_header && buffer != nullptr) {
        const DWORD attributes = platform::GetFileAttributes(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return kMsgFileAttributesUnknown;
        FILETIME creation{}, access{}, write{};
        if (!platform::GetFileTimes(path, &creation, &access, &write)) return kMsgFileTimesUnknown;
        text += name;
        text += '|';
        AppendHex(&text, static_cast<DWORD>(*size));
        for (const FILETIME* t : {&creation, &access, &write}) {
          AppendHex(&text, t->dwHighDateTime);
          AppendHex(&text, t->dwLowDateTime);
        }
        AppendHex(&text, attributes);
      }
      if (streaming) {
        // Through one bounded piece buffer, each piece handed on at once; no larger than the
        // files together (as the first call counted them), since its pages are made present.
        const std::uint64_t piece_size =
            capacity == 0 ? kStreamPiece : std::min<std::uint64_t>(kStreamPiece, capacity);
        if (!piece) piece = AllocateBytes(piece_size);
        if (!piece) return kMsgOutOfMemory;
        for (std::uint64_t done = 0; done < *size;) {
          const std::uint64_t n = std::min<std::uint64_t>(piece_size, *size - done);
          if (!vardec::ReadExactly(fd.get(), piece.get(), n)) return kMsgFileSizeUnknown;
          on_read(read_context, piece.get(), static_cast<DWORD>(n));
          done += n;
        }
      } else if (buffer != nullptr) {
        // A file that grew since the size call would run past the buffer.
        const std::uint64_t at = std::uint64_t{given_header} + contents;
        if (at + *size > capacity) return kMsgFileSizeUnknown;
        if (on_read == nullptr || with_header) {
          if (!vardec::ReadExactly(fd.get(), buffer + at, *size, &*ahead))
            return kMsgFileSizeUnknown;
        } else {
          // In pieces, each handed on at once (a digest can run while the rest is read).
          for (std::uint64_t done = 0; done < *size;) {
            const std::uint64_t n = std::min(kBundleReadPiece, *size - done);
            if (!vardec::ReadExactly(fd.get(), buffer + at + done, n, &*ahead))
              return kMsgFileSizeUnknown;
            on_read(read_context, buffer + at + done, static_cast<DWORD>(n));
            done += n;
          }
        }
      }
      if (with_header) header += name.size() + kRecordFieldsSize;
      contents += *size;
      if (separate) {
        if (rest != nullptr && i + 1 < entries.size()) *rest = entries[i + 1].start;
        break;
      }
    }
    if (with_header) header += 1;
    const std::uint64_t total = header + contents;
    if (total > std::numeric_limits<DWORD>::max()) return kMsgFileSizeUnknown;
    if (filling) {
      // The list or a file changed between the two calls: the buffer no longer fits.
      if (header != given_header || total != capacity) {
        if (rest != nullptr) *rest = std::string::npos;
        return kMsgFileSizeUnknown;
      }
      if (with_header) {
        text += '|';
        char field[16];
        std::snprintf(field, sizeof field, "%08x|", static_cast<unsigned>(header));
        text.replace(magic.size(), kLengthFieldSize, field);
        std::memcpy(buffer, text.data(), text.size());
      }
      SHORT replaced = 0;
      for (char& c : list) {
        if (c == '|') {
          c = '\n';
          ++replaced;
        }
      }
      *file_list = std::move(list);
      engine.bundleFileCount = static_cast<SHORT>(replaced + 1);
    }
    *header_length = static_cast<DWORD>(header);
    *total_length = static_cast<DWORD>(total);
    return 0;
  } catch (const std::bad_alloc&) {
    if (rest != nullptr) *rest = std::string::npos;
    return kMsgOutOfMemory;
  }
}

bool IsFileBundle(CCryptoContext& engine) {
  if (engine.bundleHeaderEnd == 0) return false;
  if (engine.bundleHeaderEnd != -1) return true;
  engine.bundleHeaderEnd = 0;
  const BYTE* msg = engine.lastMessage.get();
  const DWORD length = engine.lastMessageLength;
  const std::string magic = vardec::AnsiMessageText(kMagicMessage);
  if (msg == nullptr || length < magic.size() ||
      std::memcmp(msg, magic.data(), magic.size()) != 0) {
    return false;
  }
  DWORD pos = static_cast<DWORD>(magic.size());
  DWORD header = 0;
  if (!ReadHexField(msg, length, &pos, &header)) return false;
  // Only a length that covers the magic and its own field and stays within the message is a
  // header; the getters skip that many bytes.
  if (header < kHeaderLengthMin || header > length) return false;
  engine.bundleHeaderEnd = static_cast<LONG>(header);
  return true;
}

LONG SaveMessageOrUnpackBundle(CCryptoContext& engine, std::u16string_view destination) {
  if (destination.empty()) return kMsgNoFileLocation;
  try {
    std::string target;
    if (const LONG e = ToAnsiFileName(destination, &target)) return e;
    const bool overwrite = (engine.CfgToFile & vdOverwrite) != 0;
    const WriteMode mode = overwrite ? WriteMode::kReplace : WriteMode::kAppend;
    const BYTE* msg = engine.lastMessage.get();
    if (engine.CfgFileHeader == 0) {
      return WriteFileBytes(platform::text::FsPathFromAnsi(target), mode, msg,
                            msg != nullptr ? engine.lastMessageLength : 0)
                 ? 0
                 : kMsgFileCreateFailed;
    }
    if (msg == nullptr) return kMsgFileBundleHeaderNotFound;
    // Appending to a file that holds something else would leave neither: an unpacked file is
    // new, or replaces its namesake only when asked to.
    return UnpackBundle(msg, engine.lastMessageLength, target,
                        overwrite ? WriteMode::kReplace : WriteMode::kCreateNew);
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
}

}  // namespace vardec
