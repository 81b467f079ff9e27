// What the library reads from the gateway's answer: the document, its signed Data element and
// signature, and the values handed to the caller, each the same as the signed bytes alone give.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "portal/answer/answer_envelope.h"
#include "portal/answer/answer_xml.h"

namespace tarvelo {

// AnswerReading: one answer read. Every failure throws AnswerXmlError with the text the caller
// gets after "Chyba XML parseru - ".
class AnswerReading {
 public:
  // Reads the normalised answer `bytes`, `answer` being their widening (one character a byte)
  // and `envelope` its signed span: the root must be Komunikace (in any case) with children
  // named exactly Data and Podpis, the Data element must be the signed one (SignedDataBytes),
  // Podpis a single text node or empty, and the signed bytes must parse by themselves.
  // `answer` must outlive the reading.
  AnswerReading(std::string_view bytes, std::u16string_view answer, const AnswerSpan& envelope);
  ~AnswerReading();
  AnswerReading(const AnswerReading&) = delete;
  AnswerReading& operator=(const AnswerReading&) = delete;

  // SignedBytes: the bytes the gateway's signature must cover, a part of `bytes`.
  std::string_view SignedBytes() const { return signed_bytes_; }
  // Signature: the Podpis text as the crypto module gets it (SignatureText).
  const std::u16string& Signature() const { return signature_; }

  // The values for the caller. Each is read from the answer's Data element and from the signed
  // bytes parsed by themselves, and handed out only when both give the same: nothing outside
  // the signature (the DTD's attribute defaults and types, the root's namespaces or
  // xml:space) may change what the caller gets. They throw when it does, or when the value
  // cannot be read.
  // FilingId: the attribute TVL_IdPodani as written; nullopt when Data has none.
  std::optional<std::u16string> FilingId() const;
  // PortalError: the attribute TVL_Chyba; empty when Data has none.
  std::u16string PortalError() const;
  // MailboxOutput: the answer's declaration and the Data element (answer_output.h).
  std::u16string MailboxOutput() const;
  // FilingOutput: the output of the Data element's first child (answer_output.h).
  std::u16string FilingOutput() const;

 private:
  std::u16string_view answer_;
  AnswerDocument document_;
  const xmlNode* data_ = nullptr;
  std::string_view signed_bytes_;
  std::u16string signature_;
  std::unique_ptr<AnswerDocument> signed_alone_;  // whose root is the signed Data element
};

}  // namespace tarvelo
