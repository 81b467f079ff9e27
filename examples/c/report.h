/* report.h: how the examples print the result of a call of the crypto module: its message
   number and, for a failure, the module's text of it and the reason the module adds. The text
   of the number says what failed ("The private key ... could not be used."); why it failed (no
   display to ask for a passphrase on, a wrong passphrase given three times, the platform's error
   code) is often only in the reason, GetLastErrorInfoStrW. Both read the last call's error
   record and leave it as it is. */
#ifndef EXAMPLES_REPORT_H
#define EXAMPLES_REPORT_H

#include <stdio.h>
#include <vardec.h>

#include "bstr_text.h"

/* Report: prints "<what>: <result>", for a failure with " (<the module's text>)" and, when the
   module gives a reason, a second line "  why: <reason>". Returns whether `result` is 0. */
static inline int Report(const char* what, LONG result) {
  printf("%s: %d", what, (int)result);
  if (result != 0) {
    /* GetLastErrorStrW returns the number whose text it delivers (the failure's), not 0. */
    BSTR text = NULL;
    GetLastErrorStrW(&text);
    if (text != NULL) {
      printf(" (");
      PrintBstr(stdout, text);
      printf(")");
    }
    SysFreeString(text);
    /* GetLastErrorInfoStrW returns the information number (GetLastErrorInfoNumberW), 0 when
       there is nothing more to say. */
    BSTR reason = NULL;
    if (GetLastErrorInfoStrW(&reason) != 0 && reason != NULL) {
      printf("\n  why: ");
      PrintBstr(stdout, reason);
    }
    SysFreeString(reason);
  }
  printf("\n");
  return result == 0;
}

#endif /* EXAMPLES_REPORT_H */
