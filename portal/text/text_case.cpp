// Upper-casing through glibc's Unicode tables of the built-in C.UTF-8 locale.
#include "portal/text/text_case.h"

#include <locale.h>
#include <wctype.h>

namespace tarvelo {

namespace {

// The C.UTF-8 character classes, made once; never freed (it lives as long as the process).
locale_t Utf8Classes() {
  static const locale_t classes = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return classes;
}

char32_t Upper(char32_t c) {
  locale_t classes = Utf8Classes();
  if (classes == static_cast<locale_t>(0)) {
    return (c >= U'a' && c <= U'z') ? c - 32 : c;
  }
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), classes));
}

void Append(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                   (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      Append(out, Upper(c));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      out.push_back(unit);  // an unpaired surrogate has no case
    } else {
      char32_t upper = Upper(unit);
      // A mapping that would leave the basic plane cannot replace a single unit.
      out.push_back(upper < 0x10000 ? static_cast<char16_t>(upper) : unit);
    }
  }
  return out;
}

}  // namespace tarvelo
