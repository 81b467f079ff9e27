/* time_stamp: gets a time stamp of a file from the time-stamping authority the user's registry
   names (TsaServer, TsaPolicy under HKCU\Software\Trelvik\Nodrim\DefaultOptionsDlg), writes
   its token as a DER file and verifies it against the file through the crypto module.

     cc -std=c11 time_stamp.c $(pkg-config --cflags --libs nodrim) -o time_stamp
     ./time_stamp <file> <token file>
     openssl ts -verify -token_in -in <token file> -data <file> -CAfile <the TSA's root.pem>

   It prints the authority and policy in effect, each call's message number (0 is success) with
   the module's text and reason, as UTF-8, for a failure (report.h), and the token's time. Exit status: 0 stamped and
   verified, 1 a call failed, 2 usage. */
#include <stdio.h>
#include <vardec.h>

#include "bstr_text.h"
#include "report.h"

/* Show: a text the module hands out, with its label; freed after. */
static void Show(const char* label, LONG (*getter)(BSTR*)) {
  BSTR text = NULL;
  if (getter(&text) == 0) {
    printf("%s: ", label);
    PrintBstr(stdout, text);
    printf("\n");
  }
  SysFreeString(text);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: time_stamp <file> <token file>\n");
    return 2;
  }
  BSTR file = BstrFromUtf8(argv[1]);
  BSTR token = BstrFromUtf8(argv[2]);
  int ok = file != NULL && token != NULL;
  if (!ok) fprintf(stderr, "time_stamp: the file names must be UTF-8\n");
  Show("authority", GetCfgTsaServerW);
  Show("policy", GetCfgTsaPolicyW);
  /* The imprint in SHA-256, the token as a DER file that openssl reads. */
  ok = ok && Report("imprint hash", SetCfgTimeStampHashAlgorithmNumberW(vdHashAlgSha256));
  ok = ok && Report("files", SetCfgToFileW(vdFileDer | vdOverwrite));
  ok = ok && Report("stamped", TimeStampFileToFileW(file, token));
  ok = ok && Report("verified", VerifyTimeStampFileFromFileW(token, file));
  if (ok) Show("time (UTC)", GetLastTimeStampTimeUTCW);
  SysFreeString(file);
  SysFreeString(token);
  return ok ? 0 : 1;
}
