/* sign_detached: signs a file with a detached signature through the crypto module's exported
   functions, then verifies the signature against the file. Unattended: the confirmation dialog
   is switched off, and the one certificate with a key in "MY" signs.

     cc -std=c11 sign_detached.c $(pkg-config --cflags --libs nodrim) -o sign_detached
     ./sign_detached <file> <signature file>

   Exit status: 0 signed and verified, 1 a call failed (its message number and text are shown),
   2 usage. */
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>
#include <vardec.h>

/* NewBstr: the locale's multibyte text as a new BSTR (null when it cannot be converted). */
static BSTR NewBstr(const char* text) {
  char16_t units[4096];
  size_t n = 0;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  const char* end = text + strlen(text);
  while (text < end && n < sizeof units / sizeof units[0]) {
    size_t used = mbrtoc16(&units[n], text, (size_t)(end - text), &state);
    if (used == (size_t)-1 || used == (size_t)-2) return NULL;
    if (used != (size_t)-3) text += used;
    ++n;
  }
  return text == end ? SysAllocStringLen(units, (UINT)n) : NULL;
}

/* PrintBstr: a BSTR's text in the locale's encoding. */
static void PrintBstr(BSTR text) {
  mbstate_t state;
  memset(&state, 0, sizeof state);
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    char bytes[8];
    size_t n = c16rtomb(bytes, text[i], &state);
    if (n != (size_t)-1) fwrite(bytes, 1, n, stdout);
  }
}

/* Report: the result of one call, with the module's text for a failure. GetLastErrorStrW
   returns the number whose text it delivers (the failure's own), not 0. */
static int Report(const char* what, LONG result) {
  printf("%s: %d", what, (int)result);
  if (result != 0) {
    BSTR text = NULL;
    GetLastErrorStrW(&text);
    if (text != NULL) {
      printf(" (");
      PrintBstr(text);
      printf(")");
    }
    SysFreeString(text);
  }
  printf("\n");
  return result == 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sign_detached <file> <signature file>\n");
    return 2;
  }
  setlocale(LC_ALL, "");
  BSTR file = NewBstr(argv[1]);
  BSTR signature = NewBstr(argv[2]);
  int ok = file != NULL && signature != NULL;
  /* 0: no confirmation dialog before signing. */
  ok = ok && Report("warning dialog off", SetCfgWarningDlgW(0));
  /* 1: the signing certificate goes into the signature. */
  ok = ok && Report("signed", SignFileToFileDetachedW(file, signature, 1));
  ok = ok && Report("verified", VerifyFileFromFileDetachedW(signature, file));
  SysFreeString(file);
  SysFreeString(signature);
  return ok ? 0 : 1;
}
