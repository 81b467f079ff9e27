/* sign_detached: signs a file with a detached signature through the crypto module's exported
   functions, then verifies the signature against the file. Unattended: the confirmation dialog
   is switched off, and the one certificate with a key in "MY" signs. The signature is what
   stock openssl reads: SHA-256, the signer's certificate hashed with SHA-256, a DER file.

     cc -std=c11 sign_detached.c $(pkg-config --cflags --libs nodrim) -o sign_detached
     ./sign_detached <file> <signature file>
     openssl cms -verify -binary -inform DER -in <signature file> -content <file> \
       -CAfile <your root.pem> -purpose any -out /dev/null

   It prints each call's message number (0 is success) with the module's text and reason, as
   UTF-8, for a failure (report.h). Exit status: 0 signed and verified, 1 a call failed, 2 usage. */
#include <stdio.h>
#include <vardec.h>

#include "bstr_text.h"
#include "report.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sign_detached <file> <signature file>\n");
    return 2;
  }
  BSTR file = BstrFromUtf8(argv[1]);
  BSTR signature = BstrFromUtf8(argv[2]);
  int ok = file != NULL && signature != NULL;
  if (!ok) fprintf(stderr, "sign_detached: the file names must be UTF-8\n");
  /* No confirmation dialog before signing; the settings other software reads. */
  ok = ok && Report("warning dialog off", SetCfgWarningDlgW(vdHideWarningDlg));
  ok = ok && Report("signature hash", SetCfgSignatureHashAlgorithmNumberW(vdHashAlgSha256));
  ok = ok && Report("certificate hash",
                    SetCfgSigningCertificateHashAlgorithmNumberW(vdHashAlgSha256));
  ok = ok && Report("files", SetCfgToFileW(vdFileDer | vdOverwrite));
  /* vdAddCertSignature: the signing certificate goes into the signature. */
  ok = ok && Report("signed", SignFileToFileDetachedW(file, signature, vdAddCertSignature));
  ok = ok && Report("verified", VerifyFileFromFileDetachedW(signature, file));
  SysFreeString(file);
  SysFreeString(signature);
  return ok ? 0 : 1;
}
