// Fuzz target of the answer reading (the gateway's bytes are outside input): every value the
// library hands out from an answer (the filing identifier, the portal's error, the filing
// output and the mailbox output) is refused, or is what the signed Data bytes give when parsed
// by themselves; the mailbox output's declaration is the default one or the one the answer
// opens with; and the bytes the signature is checked over are the envelope's signed span.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "portal/answer/answer_envelope.h"
#include "portal/answer/answer_output.h"
#include "portal/answer/answer_reading.h"
#include "portal/answer/answer_xml.h"
#include "portal/text/Unicode.h"
#include "tests/support/fuzz_support.h"

namespace {

using tarvelo::AnswerDocument;
using tarvelo::AnswerReading;
using tarvelo::AnswerSpan;

constexpr UINT kAnsiCodePage = 1250;

// Read: the value `read` gives, nullopt when it refuses (throws, as the library's -1007).
template <typename Value>
std::optional<Value> Read(const std::function<Value()>& read) {
  try {
    return read();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// HandedOutAsSigned: a value handed out is the one the signed bytes alone give.
template <typename Value>
void HandedOutAsSigned(const std::optional<Value>& handed, const std::optional<Value>& alone,
                       const char* what) {
  if (handed) fuzz_support::Require(alone.has_value() && *handed == *alone, what);
}

std::optional<std::u16string> AttributeOf(const xmlNode* element,
                                          std::u16string_view name) {
  std::u16string value;
  if (!tarvelo::Attribute(element, name, &value)) return std::nullopt;
  return value;
}

// HandedOutDeclaration: the declaration of a mailbox output is the default one, or the one
// the answer opens with: no "<?xml " from a comment, a CDATA section, a processing
// instruction or the DTD, and nothing of the text after it. A declaration holds no markup, so
// it has no "<" but its first and no "?>" but its last.
void HandedOutDeclaration(std::u16string_view answer, std::u16string_view declaration) {
  if (declaration == tarvelo::kDefaultXmlDeclaration) return;
  fuzz_support::Require(answer.starts_with(declaration),
                        "a declaration handed out is the one the answer opens with");
  fuzz_support::Require(declaration.size() >= 8 && declaration.rfind(u'<') == 0 &&
                            declaration.find(u"?>") == declaration.size() - 2,
                        "a declaration handed out is one declaration, whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes =
      tarvelo::NormalizeAnswerBytes({reinterpret_cast<const char*>(data), size});
  const std::optional<AnswerSpan> envelope = tarvelo::FindEnvelope(bytes);
  if (!envelope) return 0;  // -1006 before anything is read
  const std::u16string answer = tarvelo::SingleByteToWide(bytes, kAnsiCodePage);
  std::unique_ptr<AnswerReading> reading;
  try {
    reading = std::make_unique<AnswerReading>(bytes, answer, *envelope);
  } catch (const std::exception&) {
    return 0;  // refused as a whole
  }
  const std::string_view span =
      std::string_view(bytes).substr(envelope->begin, envelope->end - envelope->begin);
  fuzz_support::Require(reading->SignedBytes() == span, "the signature covers the signed span");

  // The oracle: the signed span by itself, widened as the answer is.
  std::unique_ptr<AnswerDocument> alone;
  try {
    alone = std::make_unique<AnswerDocument>(tarvelo::SingleByteToWide(span, kAnsiCodePage));
  } catch (const std::exception&) {
  }
  fuzz_support::Require(alone != nullptr, "an answer read has signed bytes that parse alone");
  const xmlNode* signed_data = alone->Root();
  fuzz_support::Require(tarvelo::NodeName(signed_data) == u"Data",
                        "the signed bytes are a Data element");

  using Text = std::u16string;
  using OptionalText = std::optional<std::u16string>;
  HandedOutAsSigned(Read<OptionalText>([&] { return reading->FilingId(); }),
                    Read<OptionalText>([&] { return AttributeOf(signed_data, u"TVL_IdPodani"); }),
                    "the filing identifier is the signed one");
  HandedOutAsSigned(
      Read<Text>([&] { return reading->PortalError(); }),
      Read<Text>([&] { return AttributeOf(signed_data, u"TVL_Chyba").value_or(Text()); }),
      "the portal's error is the signed one");
  HandedOutAsSigned(Read<Text>([&] { return reading->FilingOutput(); }),
                    Read<Text>([&] { return tarvelo::FilingOutput(signed_data); }),
                    "the filing output is the signed one");
  const std::optional<Text> mailbox = Read<Text>([&] { return reading->MailboxOutput(); });
  const std::optional<Text> element =
      Read<Text>([&] { return tarvelo::SerializeElement(signed_data); });
  if (mailbox) {
    fuzz_support::Require(element && mailbox->ends_with(*element),
                          "the mailbox output ends with the signed Data element");
    HandedOutDeclaration(answer, std::u16string_view(*mailbox).substr(
                                     0, mailbox->size() - element->size()));
  }
  return 0;
}
