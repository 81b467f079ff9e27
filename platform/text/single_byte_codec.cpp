// Single-byte code pages <-> UTF-16 over the shared tables, with the composition options of the
// wide-to-multibyte call.
#include "platform/text/codecs.h"
#include "platform/text/single_byte_tables.h"

namespace platform::text {

// Appends to `out`, reserving one UTF-16 unit per input byte, because every byte indexes exactly
// one table entry.
void DecodeSingleByte(const std::array<char16_t, 256>& table, std::string_view in,
                      std::u16string& out) {
  out.reserve(out.size() + in.size());
  for (const char c : in) out.push_back(table[static_cast<unsigned char>(c)]);
}

// Writes in.size() units through `out` with no bounds check, so the caller must provide room for
// that many.
void DecodeSingleByte(const std::array<char16_t, 256>& table, std::string_view in,
                      char16_t* out) {
  for (const char c : in) *out++ = table[static_cast<unsigned char>(c)];
}

// Returns how many characters came out as options.default_char, whether the page lacked them or a
// composite pair was replaced.
size_t EncodeSingleByte(UINT code_page, std::u16string_view in,
                        const SingleByteEncodeOptions& options, std::string& out) {
  size_t defaults = 0;
  out.reserve(out.size() + in.size());
  auto put = [&](char16_t ch) {
    const int byte = SingleByteFromUnicode(code_page, ch);
    if (byte < 0) {
      out.push_back(options.default_char);
      ++defaults;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t ch = in[i];
    if (!options.composite_check) {
      put(ch);
      continue;
    }
    // A base followed by a non-spacing mark is first tried as one precomposed character; when
    // kCompositions has the pair and the page has the result, one byte is written and both units
    // are consumed.
    if (i + 1 < in.size() && !IsNonSpacingMark(ch) && IsNonSpacingMark(in[i + 1])) {
      const char16_t composed = SingleByteComposition(ch, in[i + 1]);
      if (composed != 0 && SingleByteFromUnicode(code_page, composed) >= 0) {
        put(composed);
        ++i;
        continue;
      }
      // Otherwise default_for_composite turns the whole pair into a single default_char.
      if (options.default_for_composite) {
        out.push_back(options.default_char);
        ++defaults;
        ++i;
        continue;
      }
      // Otherwise the base is written alone; without discard_nonspacing the mark comes up next as
      // `ch`, skips the composite test and is written by the last line.
      put(ch);
      if (options.discard_nonspacing) ++i;
      continue;
    }
    // A mark not preceded by a base, such as one at the start or after another mark, is dropped
    // only with discard_nonspacing.
    if (options.discard_nonspacing && IsNonSpacingMark(ch)) continue;
    put(ch);
  }
  return defaults;
}

}  // namespace platform::text
