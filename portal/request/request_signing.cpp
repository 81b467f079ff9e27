// The signing steps of the request on the calling thread.
#include "portal/request/request_signing.h"

#include <climits>
#include <new>
#include <stdexcept>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/sys/present_pages.h"
#include "portal/base/uMyFce.h"
#include "portal/text/Unicode.h"

namespace tarvelo {
namespace {

constexpr SHORT kSha256 = 6;
constexpr SHORT kSha1 = 4;
constexpr LONG kAddNoCertificates = 0;  // vdAddCertNone

// MessageText: `bytes` as a wide BSTR, one character per byte of the single-byte page.
platform::Bstr MessageText(std::string_view bytes, UINT codePage) {
  if (bytes.size() > INT_MAX / 2) throw std::runtime_error("request too long");
  platform::Bstr message =
      platform::Bstr::adopt(SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size())));
  if (message.get() == nullptr) throw std::bad_alloc();
  platform::AdviseHugePages(message.get(), bytes.size() * sizeof(char16_t));
  // A piece at a time, each piece's fresh pages made present just before it is written, so a
  // long text is not faulted in page by page.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string_view piece = bytes.substr(at, kPiece);
    platform::MakePresent(message.get() + at, piece.size() * sizeof(char16_t));
    if (!SingleByteToWide(piece, codePage, message.get() + at)) {
      throw std::runtime_error("request text cannot be decoded");
    }
  }
  return message;
}

[[noreturn]] void ThrowCallFailed(const char* member, HRESULT hr) {
  throw std::runtime_error(CallFailedMessage(member, hr));
}

LONG LastErrorNumber(PalvexObject& signer) {
  LONG number = 0;
  const HRESULT hr = signer.GetLastErrorNumber(&number);
  if (FAILED(hr)) ThrowCallFailed("LastErrorNumber", hr);
  return number;
}

}  // namespace

bool IsSha1RetryNumber(LONG number) {
  return number == 8 || number == 13 || number == 42 || number == 501;
}

RequestSignature SignRequestData(PalvexObject& signer, std::string_view dataText,
                                 UINT requestCodePage, USHORT codePageNo) {
  const platform::Bstr message = MessageText(dataText, requestCodePage);
  const auto code_page = static_cast<SHORT>(codePageNo);
  // The settings, the signature and its error number belong to this request alone.
  const PalvexSequence sequence;
  std::u16string signature;

  const bool first_signed = SUCCEEDED(signer.PutCfgSignatureHashAlgorithmNumber(kSha256)) &&
                            SUCCEEDED(signer.PutCfgSigningCertificateHashAlgorithmNumber(kSha256)) &&
                            SUCCEEDED(signer.PutCfgCodePageNumber(code_page)) &&
                            SUCCEEDED(signer.SignDetached(message.get(), kAddNoCertificates,
                                                          &signature));
  bool signed_now = first_signed;
  if (!first_signed && IsSha1RetryNumber(LastErrorNumber(signer))) {
    // Older platforms cannot sign with SHA-256; their failures of the settings do not matter.
    (void)signer.PutCfgSignatureHashAlgorithmNumber(kSha1);
    (void)signer.PutCfgSigningCertificateHashAlgorithmNumber(kSha1);
    (void)signer.PutCfgCodePageNumber(code_page);
    signed_now = SUCCEEDED(signer.SignDetached(message.get(), kAddNoCertificates, &signature));
  }

  RequestSignature result;
  result.error_number = LastErrorNumber(signer);
  // A failed call that left no number still made no signature: nothing unsigned is sent.
  if (result.error_number != 0 || !signed_now) {
    result.failed = true;
    const HRESULT hr = signer.GetLastErrorStr(&result.error_text);
    if (FAILED(hr)) ThrowCallFailed("LastErrorStr", hr);
    return result;
  }
  result.used_sha1 = !first_signed;
  result.base64 = WideToCodePage(Trim(signature), 1250);
  return result;
}

std::string PodpisElement(std::string_view base64) {
  std::string element = "<Podpis>\n-----BEGIN PKCS7-----\n";
  element.append(base64);
  element.append("\n-----END PKCS7-----\n</Podpis>");
  return element;
}

}  // namespace tarvelo
