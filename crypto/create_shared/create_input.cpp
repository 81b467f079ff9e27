// The engine's input conversion: a caller's text into the last message, by code page, and a
// list of files into their bundle.
#include "crypto/create_shared/create_input.h"

#include <cstring>
#include <string>

#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/own_code_pages.h"
#include "crypto/engine/vd_action.h"
#include "platform/text/code_page.h"

namespace {

// The platform code page of CfgCodePageNumber 1..5.
constexpr UINT kCodePages[] = {CP_ACP, CP_MACCP, CP_OEMCP, CP_UTF7, CP_UTF8};

// SetMessage: `size` bytes at `bytes` become the engine's last message. 0 or 2.
LONG SetMessage(CCryptoContext& engine, const BYTE* bytes, std::size_t size) {
  // The old message is released first, so on any failure below the engine is left with no last
  // message rather than a stale one.
  engine.FreeLastMessage();
  // The length is kept in a 32-bit DWORD, so a larger size is refused as a memory failure.
  if (size > 0xFFFFFFFFu) return kMsgOutOfMemory;
  CDataBlob::Buffer buffer = AllocateBytes(size);
  if (!buffer) return kMsgOutOfMemory;
  // AllocateBytes gives at least one byte even for size 0, but `bytes` may then be null (an empty
  // text passes nullptr), so the copy is skipped.
  if (size > 0) std::memcpy(buffer.get(), bytes, size);
  engine.lastMessage.reset(buffer.release());
  engine.lastMessageLength = static_cast<DWORD>(size);
  return 0;
}

// ConvertInto: the bytes `convert(buffer)` writes, `size` of them, become the last message,
// converted straight into the message's own buffer (a large input is never held twice). 0, 1
// when the conversion fails, 2.
template <class Convert>
LONG ConvertInto(CCryptoContext& engine, std::size_t size, Convert convert) {
  engine.FreeLastMessage();
  if (size > 0xFFFFFFFFu) return kMsgOutOfMemory;
  CDataBlob::Buffer buffer = AllocateBytes(size);
  if (!buffer) return kMsgOutOfMemory;
  // On a failed conversion the buffer is freed by its holder, and the last message has already
  // been released.
  if (!convert(buffer.get())) return kMsgStringConversionError;
  engine.lastMessage.reset(buffer.release());
  engine.lastMessageLength = static_cast<DWORD>(size);
  return 0;
}

}  // namespace

namespace vardec {

LONG BundleFiles(CCryptoContext& engine, bool with_header, const ReadObserver* observer) {
  // BuildFileBundle takes the list as a string; the last message holding it is freed only after
  // both passes.
  std::string list(reinterpret_cast<const char*>(engine.lastMessage.get()),
                   engine.lastMessageLength);
  DWORD header = 0, total = 0;
  // With a null buffer this pass only measures the bundle, giving `total`.
  LONG e = BuildFileBundle(engine, &list, &header, nullptr, &total, with_header, nullptr);
  CDataBlob::Buffer buffer;
  if (!e) {
    // The second pass reads the files into this buffer, so its pages are made present piece by
    // piece just ahead of the reader.
    buffer = AllocateBytes(total, FillBy::kReads);
    if (!buffer) e = kMsgOutOfMemory;
  }
  // The observer only sees files bundled without a header.
  const bool observed = observer != nullptr && !with_header;
  if (!e) {
    e = BuildFileBundle(engine, &list, &header, buffer.get(), &total, with_header, nullptr,
                        observed ? observer->read : nullptr,
                        observed ? observer->context : nullptr);
  }
  engine.FreeLastMessage();
  if (e) {
    // Pieces passed to `read` point into `buffer`, which is freed when this returns, so the
    // observer must let go of them first.
    if (observed) observer->release(observer->context);  // before the buffer goes
    return e;
  }
  engine.lastMessage.reset(buffer.release());
  engine.lastMessageLength = total;
  return 0;
}

LONG ConvertFileList(CCryptoContext& engine, BSTR input) {
  std::string list;
  if (LONG e = ToAnsiFileName(std::u16string_view(input, SysStringLen(input)), &list)) {
    // The last message is released here so that failure looks the same as a failure inside
    // SetMessage.
    engine.FreeLastMessage();
    return e;
  }
  return SetMessage(engine, reinterpret_cast<const BYTE*>(list.data()), list.size());
}

LONG ConvertInput(CCryptoContext& engine, BSTR input, LONG code_page, bool force_ansi,
                  bool base64_as_1250) {
  const UINT length = SysStringLen(input);
  // Number 1 picks kCodePages[0], the ANSI code page.
  if (force_ansi) code_page = 1;
  // With `base64_as_1250`, number 9 becomes 6, which is table 0 of UnicodeToBytes.
  if (code_page == 9 && base64_as_1250) code_page = 6;
  if (code_page == 0)
    return SetMessage(engine, reinterpret_cast<const BYTE*>(input), std::size_t{length} * 2);
  if (code_page >= 1 && code_page <= 5) {
    std::u16string_view text(input, length);
    // The text ends at its first NUL; when there is none, find gives npos and the whole text is
    // kept.
    text = text.substr(0, text.find(u'\0'));
    // WideCharToMultiByte fails on a zero length, so an empty text becomes an empty message
    // directly.
    if (text.empty()) return SetMessage(engine, nullptr, 0);
    const UINT cp = kCodePages[code_page - 1];
    // This first call only measures the converted size, `n` bytes.
    const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
    if (n <= 0) return kMsgStringConversionError;
    return ConvertInto(engine, static_cast<std::size_t>(n), [&](BYTE* out) {
      // This second call must fill exactly the `n` bytes measured before.
      return WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()),
                                 reinterpret_cast<char*>(out), n, nullptr, nullptr) == n;
    });
  }
  if (code_page >= 6 && code_page <= 8) {
    // Numbers 6, 7 and 8 select tables 0, 1 and 2.
    const int table = code_page - 6;
    DWORD size = 0;
    if (!UnicodeToBytes(table, input, length * 2, nullptr, &size)) return kMsgStringConversionError;
    return ConvertInto(engine, size, [&](BYTE* out) {
      DWORD written = size;
      return UnicodeToBytes(table, input, length * 2, out, &written) && written == size;
    });
  }
  if (code_page == 9) {
    CDataBlob blob;
    if (LONG e = blob.FromBase64Bstr(input)) return e;
    DWORD size = 0;
    CDataBlob::Buffer bytes = blob.Detach(&size);
    // A failed decode has already returned, so the previous last message is replaced only once
    // decoding succeeds.
    engine.FreeLastMessage();
    engine.lastMessage.reset(bytes.release());
    engine.lastMessageLength = size;
    return 0;
  }
  // Reached only for a number outside 0..9.
  return kMsgInternalError;
}

LONG InputToBytes(CCryptoContext& engine, BSTR input, DWORD flags, bool detached_data,
                  bool time_stamp_data, const ReadObserver* observer) {
  // A null BSTR also has length 0, so it lands here.
  if (SysStringLen(input) == 0)
    return detached_data
               ? ((flags & vdFile) ? kMsgDetachedFilesMissing : kMsgDetachedMessageMissing)
               : kMsgEmptyString;
  const LONG code_page = engine.CfgCodePageNumber;
  if (code_page < 0 || code_page > 9) return kMsgInternalError;
  // A file list names files: it never takes the default character a text would.
  if (flags & vdFile) {
    if (LONG e = ConvertFileList(engine, input)) return e;
  } else {
    // The ANSI code page is forced only for time-stamp input with time stamps configured, and
    // never for detached or time-stamp data.
    const bool force_ansi = (flags & vdTimeStamp) && engine.CfgTimeStamp != 0 &&
                            !detached_data && !time_stamp_data;
    if (LONG e = ConvertInput(engine, input, code_page, force_ansi, false)) return e;
  }
  // A file list stays as the message unless it names detached data, which is then read into a
  // bundle.
  if (detached_data && (flags & vdFile)) return BundleFiles(engine, false, observer);
  return 0;
}

}  // namespace vardec
