// The message hash of GetHash and its variants: a text or files digested, as hex or Base64 text.
#include <string>

#include "crypto/certs/cert_text.h"
#include "crypto/create_shared/create_input.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/create/message_hash.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "platform/text/code_page.h"

namespace vardec::create {

// Clears the previous message and certificates, turns the input into the engine's lastMessage,
// hashes it by number and renders the digest as hex or Base64 in a new BSTR. The input becomes
// lastMessage as text in the configured code page or, with vdFile, as a bundle of the listed
// files.
LONG ComputeMessageHash(CCryptoContext& engine, BSTR input, LONG hash_number, BSTR* out,
                        DWORD flags) {
  // Every exit goes through finish, so the engine's lastError holds the returned number, success
  // (0) included.
  auto finish = [&engine](LONG e) {
    engine.lastError.Set(e, 0);
    return e;
  };
  engine.FreeLastMessage();
  engine.ReleaseLastCerts(kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange,
                          0, -1, false);
  const LONG code_page = engine.CfgCodePageNumber;
  // Code page numbers outside 0..9 are refused before any input is converted.
  if (code_page < 0 || code_page > 9) return finish(kMsgInternalError);
  // An empty input gives a different number depending on whether the configured code page is 0.
  if (SysStringLen(input) == 0)
    return finish(code_page == 0 ? kMsgStringConversionError : kMsgEmptyString);
  if (LONG e = (flags & vdFile) ? ConvertFileList(engine, input)
                                : ConvertInput(engine, input, code_page, false, true))
    return finish(e);
  // The file list is only parsed above; the files are bundled into lastMessage here, with a header
  // when CfgFileHeader is set.
  if (flags & vdFile) {
    if (LONG e = BundleFiles(engine, engine.CfgFileHeader != 0)) return finish(e);
  }
  CCryptHash hash;
  if (DWORD e = hash.ComputeByNumber(static_cast<SHORT>(hash_number), engine.lastMessage.get(),
                                     engine.lastMessageLength))
    return finish(static_cast<LONG>(e));
  std::string text;
  if (flags & vdEncode) {
    std::unique_ptr<char, CCryptoContext::FreeBytes> b64;
    DWORD n = 0;
    if (LONG e = EncodeBase64(hash.HashValue(), hash.HashValueLength(), &b64, &n))
      return finish(e);
    // n counts a terminating null, which is dropped; an n of 0 gives an empty text.
    text.assign(b64.get(), n > 0 ? n - 1 : 0);
  } else {
    DWORD size = 0;
    const DWORD hex_flags = kHexGroupSize | (2u << 16);
    // The first call, with a null buffer, only reports the size; the second fills the text, and
    // that size again counts a terminator, which resize(size - 1) removes.
    BytesToHex(hash.HashValue(), hash.HashValueLength(), nullptr, &size, hex_flags);
    text.assign(size, '\0');
    if (size == 0 ||
        !BytesToHex(hash.HashValue(), hash.HashValueLength(), text.data(), &size, hex_flags))
      return finish(kMsgHexConversionError);
    text.resize(size - 1);
  }
  // The ASCII digest text is widened to UTF-16 through the ANSI code page.
  std::u16string wide = platform::text::ToUtf16(text, CP_ACP);
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (*out == nullptr) return finish(kMsgOutOfMemory);
  return finish(0);
}

}  // namespace vardec::create
