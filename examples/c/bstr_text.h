/* bstr_text.h: the two small helpers a C caller of the modules needs beside SysAllocString:
   a BSTR from UTF-8 text (command-line arguments, file names) and a BSTR printed as UTF-8.
   Both hold whatever the locale is, the POSIX locale too. A u"..." literal is no BSTR (a BSTR
   carries its length in the four bytes before its text): SysAllocString(u"...") makes one,
   SysFreeString frees it. */
#ifndef EXAMPLES_BSTR_TEXT_H
#define EXAMPLES_BSTR_TEXT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <nodrim_platform.h>

/* BstrFromUtf8: `text` (UTF-8) as a new BSTR, freed with SysFreeString; null for text that is
   not UTF-8 or when out of memory. */
static inline BSTR BstrFromUtf8(const char* text) {
  size_t length = strlen(text);
  WCHAR* units = malloc((length + 1) * sizeof *units);
  size_t n = 0;
  const unsigned char* p = (const unsigned char*)text;
  const unsigned char* end = p + length;
  int ok = units != NULL;
  while (ok && p < end) {
    /* The sequence's length from its first byte; then 6 bits from each continuation byte. */
    int more = *p < 0x80 ? 0 : *p >= 0xC2 && *p < 0xE0 ? 1 : *p >= 0xE0 && *p < 0xF0 ? 2
             : *p >= 0xF0 && *p < 0xF5 ? 3 : -1;
    unsigned long code = more == 0 ? *p : more == 1 ? *p & 0x1Fu : more == 2 ? *p & 0x0Fu : *p & 0x07u;
    ok = more >= 0 && end - p > more;
    for (int i = 1; ok && i <= more; ++i) {
      ok = (p[i] & 0xC0) == 0x80;
      code = code << 6 | (p[i] & 0x3Fu);
    }
    /* Overlong forms, surrogates and code points beyond U+10FFFF are no UTF-8. */
    ok = ok && !(more == 2 && code < 0x800) && !(more == 3 && (code < 0x10000 || code > 0x10FFFF)) &&
         !(code >= 0xD800 && code < 0xE000);
    if (!ok) break;
    if (code >= 0x10000) {
      units[n++] = (WCHAR)(0xD800 + ((code - 0x10000) >> 10));
      units[n++] = (WCHAR)(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units[n++] = (WCHAR)code;
    }
    p += more + 1;
  }
  BSTR out = ok ? SysAllocStringLen(units, (UINT)n) : NULL;
  free(units);
  return out;
}

/* PrintBstr: `text` written to `out` as UTF-8 (nothing for a null BSTR; a lone surrogate as
   U+FFFD). */
static inline void PrintBstr(FILE* out, BSTR text) {
  UINT length = SysStringLen(text);
  for (UINT i = 0; i < length; ++i) {
    unsigned long code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      fputc((int)code, out);
    } else if (code < 0x800) {
      fputc((int)(0xC0 | code >> 6), out);
      fputc((int)(0x80 | (code & 0x3F)), out);
    } else if (code < 0x10000) {
      fputc((int)(0xE0 | code >> 12), out);
      fputc((int)(0x80 | (code >> 6 & 0x3F)), out);
      fputc((int)(0x80 | (code & 0x3F)), out);
    } else {
      fputc((int)(0xF0 | code >> 18), out);
      fputc((int)(0x80 | (code >> 12 & 0x3F)), out);
      fputc((int)(0x80 | (code >> 6 & 0x3F)), out);
      fputc((int)(0x80 | (code & 0x3F)), out);
    }
  }
}

#endif /* EXAMPLES_BSTR_TEXT_H */
