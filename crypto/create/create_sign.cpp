// The create side's signing: a new signed message, and new signatures added into the message
// already in an output file.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "crypto/cms/signed_data_builder.h"
#include "crypto/cms/signed_message.h"
#include "crypto/create/base64_stream.h"
#include "crypto/create/create_sign.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/file_io.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "crypto/validation/one_message.h"
#include "crypto/validation/signers_cover.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

// ToTextOrDer: `der` as the output: DER itself, or its Base64 text made straight into *out
// (terminating zero counted).
LONG ToTextOrDer(std::vector<BYTE> der, bool as_der,
                 std::vector<BYTE>* out) {
  if (as_der) {
    *out = std::move(der);
    return 0;
  }
  return vardec::EncodeBase64Into(der.data(), static_cast<DWORD>(der.size()), out);
}

}  // namespace

namespace vardec {

LONG RefineSignNumber(LONG number) {
  static constexpr struct {
    DWORD code;
    LONG number;
  } kTable[] = {
      {static_cast<DWORD>(ERROR_MORE_DATA), kMsgSignedBufferTooSmall},
      {static_cast<DWORD>(E_INVALIDARG), kMsgDecryptEncodingTypesInvalid},
      {static_cast<DWORD>(NTE_BAD_ALGID), kMsgUnsupportedAlgorithm},
      {static_cast<DWORD>(NTE_NO_KEY), kMsgSigningKeyUnusable},
      {static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY), kMsgSigningKeyUnusable},
      {static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), kMsgCancelledByUser},
  };
  const DWORD code = GetLastError();
  for (const auto& row : kTable)
    if (row.code == code) return row.number;
  return number;
}

HandlerRegistry<CadesStep>& CadesSteps() {
  static HandlerRegistry<CadesStep> steps;
  return steps;
}

bool NeedsCadesStep(const CCryptoContext& engine) {
  return (engine.CfgSign & ~vdCreateSignatureWithHashAlgorithmInSignatureAlgorithm) != 0;
}

LONG StreamSignedMessage(CCryptoContext& engine, const BYTE* data, DWORD length,
                         CSignedEncodeInfo& info, DWORD flags, const ByteWriter& writer) {
  SetLastError(0);
  OSSL_LIB_CTX* libctx = engine.FetchingContext();
  if (libctx == nullptr)
    return RefineSignNumber(kMsgUnsupportedAlgorithm);  // never the host's context
  const LONG e = cms::BuildSignedData(info.signers(), info.CertBlobs(),
                                      std::span<const BYTE>(data, length),
                                      (flags & vdDetached) != 0, (flags & vdSignTSTInfo) != 0,
                                      libctx, writer);
  return e == 0 || e == kMsgFileCreateFailed ? e : RefineSignNumber(e);
}

bool WantsDer(const CCryptoContext& engine, DWORD flags) {
  return (flags & vdDer) || ((flags & vdToFileAction) && (engine.CfgToFile & vdFileDer));
}

}  // namespace vardec

namespace vardec::create {
namespace {

// RunCadesStep: the registered CAdES step run on *message with CfgSign. Its number, or 6 when
// none is registered: the time-stamp side registers it, and without it the asked-for
// attributes cannot be added, which is a failure, not a plain signature.
LONG RunCadesStep(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags,
                  LONG* error_info) {
  const CadesStep cades = CadesSteps().Find(kCadesStepKey);
  return cades ? cades(engine, message, flags, engine.CfgSign, error_info) : kMsgInternalError;
}

}  // namespace

LONG EncodeSignedMessage(CCryptoContext& engine, const BYTE* data, DWORD length,
                         std::vector<BYTE>* out, CSignedEncodeInfo& info, DWORD flags,
                         LONG* error_info) {
  if (!out->empty()) return RefineSignNumber(kMsgInternalError);
  SetLastError(0);
  std::vector<BYTE> der;
  OSSL_LIB_CTX* libctx = engine.FetchingContext();
  LONG e = libctx == nullptr
               ? kMsgUnsupportedAlgorithm  // never the host's context
               : cms::BuildSignedData(
                     info.signers(), info.CertBlobs(), std::span<const BYTE>(data, length),
                     (flags & vdDetached) != 0, (flags & vdSignTSTInfo) != 0, libctx, &der);
  if (e == 0 && NeedsCadesStep(engine)) e = RunCadesStep(engine, &der, flags, error_info);
  if (e == 0) e = ToTextOrDer(std::move(der), WantsDer(engine, flags), out);
  if (e == 0 && out->empty()) e = kMsgSigningError;
  if (e != 0) {
    out->clear();
    return RefineSignNumber(e);
  }
  return 0;
}

LONG AddSignaturesToMessage(CCryptoContext& engine, const BYTE* file, DWORD length,
                            std::vector<BYTE>* out, CSignedEncodeInfo& info, DWORD flags,
                            bool text_form, LONG* error_info) {
  out->clear();
  CDataBlob decoded;
  if (text_form) {
    const char* text = reinterpret_cast<const char*>(file);
    if (LONG e = decoded.DecodeBase64(text, length)) return e;
    // Only the first message of a text is rewritten: with more behind it, refused untouched.
    // One that does not parse is refused (23) by the addition itself.
    if (LONG e = validation::CheckOneMessage({decoded.data(), decoded.size()}, text, length))
      return e;
    file = decoded.data();
    length = decoded.size();
  }
  std::vector<BYTE> der;
  OSSL_LIB_CTX* libctx = engine.FetchingContext();
  if (libctx == nullptr) return kMsgUnsupportedAlgorithm;  // never the host's context
  cms::AddSignersHooks hooks;
  hooks.existingSignersCover = [&engine](const cms::SignedMessage& existing, cms::Bytes data) {
    return validation::SignersCover(engine, existing, data);
  };
  if (NeedsCadesStep(engine)) {
    // The new signers get what CfgSign asks for, as in a new message; the file's own signers
    // are left as they are.
    hooks.completeNewSigners = [&engine, flags, error_info](std::vector<BYTE>* message) {
      LONG info = 0;
      const LONG e = RunCadesStep(engine, message, flags, &info);
      if (error_info) *error_info = info;
      return e;
    };
  }
  LONG e = cms::AddSignersToMessage(
      std::span<const BYTE>(file, length), info.signers(), info.CertBlobs(),
      std::span<const BYTE>(engine.lastMessage.get(), engine.lastMessageLength),
      (flags & vdDetached) != 0, libctx, &der, hooks);
  if (e) return e;
  return ToTextOrDer(std::move(der), !text_form, out);
}

LONG AddIntoExistingPkcs7(CCryptoContext& engine, COutputFileList& files, std::vector<BYTE>* out,
                          CSignedEncodeInfo& info, DWORD flags, bool text_form,
                          LONG* error_info) {
  out->clear();
  CDataBlob bytes;
  if (LONG e = files.ReadCurrent(&bytes)) return e;
  return AddSignaturesToMessage(engine, bytes.data(), bytes.size(), out, info, flags, text_form,
                                error_info);
}

}  // namespace vardec::create
