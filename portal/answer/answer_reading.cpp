// Reading the answer, and holding what is handed out to the signed bytes.
#include "portal/answer/answer_reading.h"

#include "portal/answer/answer_output.h"
#include "portal/answer/answer_signed_data.h"
#include "portal/text/text_case.h"

namespace tarvelo {
namespace {

// AsSigned: `whole`, read from the whole answer, when `alone`, read from the signed bytes by
// themselves, is the same.
template <typename Value>
Value AsSigned(Value whole, const Value& alone) {
  if (whole != alone) throw AnswerXmlError("Obsah elementu <Data> se liší od podepsaného textu !");
  return whole;
}

std::optional<std::u16string> OptionalAttribute(const xmlNode* element, std::u16string_view name) {
  std::u16string value;
  if (!Attribute(element, name, &value)) return std::nullopt;
  return value;
}

}  // namespace

AnswerReading::AnswerReading(std::string_view bytes, std::u16string_view answer,
                             const AnswerSpan& envelope)
    : answer_(answer), document_(answer) {
  const xmlNode* root = document_.Root();
  if (UpperCase(NodeName(root)) != u"KOMUNIKACE") {
    throw AnswerXmlError("Root element není <Komunikace> !");
  }
  data_ = ChildElement(root, u"Data");
  if (data_ == nullptr) throw AnswerXmlError("Nenalezen element <Data> !");
  const xmlNode* podpis = ChildElement(root, u"Podpis");
  if (podpis == nullptr) throw AnswerXmlError("Nenalezen element <Podpis> !");
  signed_bytes_ = SignedDataBytes(bytes, envelope, document_, data_);
  signature_ = SignatureText(NodeText(podpis));
  // The signed bytes' widening is their part of the answer's (one character a byte). A
  // reference to an entity of the answer's DTD does not parse here: the signed text means
  // nothing without what stands outside it.
  const auto at = static_cast<std::size_t>(signed_bytes_.data() - bytes.data());
  signed_alone_ = std::make_unique<AnswerDocument>(answer_.substr(at, signed_bytes_.size()));
}

AnswerReading::~AnswerReading() = default;

std::optional<std::u16string> AnswerReading::FilingId() const {
  return AsSigned(OptionalAttribute(data_, u"TVL_IdPodani"),
                  OptionalAttribute(signed_alone_->Root(), u"TVL_IdPodani"));
}

std::u16string AnswerReading::PortalError() const {
  return AsSigned(OptionalAttribute(data_, u"TVL_Chyba"),
                  OptionalAttribute(signed_alone_->Root(), u"TVL_Chyba"))
      .value_or(std::u16string());
}

std::u16string AnswerReading::MailboxOutput() const {
  return AsSigned(tarvelo::MailboxOutput(answer_, data_),
                  tarvelo::MailboxOutput(answer_, signed_alone_->Root()));
}

std::u16string AnswerReading::FilingOutput() const {
  return AsSigned(tarvelo::FilingOutput(data_), tarvelo::FilingOutput(signed_alone_->Root()));
}

}  // namespace tarvelo
