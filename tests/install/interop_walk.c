/* interop_walk: a C caller of the installed crypto module that knows only the public headers
   and the README: it makes what other software reads with the settings the README gives
   (SHA-256, AES-256, DER files, UTF-8 text) and prints each call's message number, with the
   module's text for a failure.

     interop_walk sign <issuer> <serial> <file> <detached.p7s> <text> <attached.p7m>
         chooses the signing certificate by issuer and serial, signs <file> detached and
         <text> into an attached signature, and verifies the detached one.
     interop_walk encrypt <recipient.pem> <file> <envelope.p7m>
     interop_walk decrypt <envelope.p7m> <output file>
     interop_walk default <certificate.pem> <file> <detached.p7s>
         makes the certificate the persisted default signer, then signs without choosing.

   Exit status: 0 every call succeeded, 1 one failed, 2 usage. */
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>
#include <vardec.h>

static BSTR NewBstr(const char* text) {
  char16_t units[8192];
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

/* FileBstr: a small text file (a PEM certificate) as a BSTR. */
static BSTR FileBstr(const char* path) {
  char bytes[8192];
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t n = fread(bytes, 1, sizeof bytes - 1, f);
  fclose(f);
  bytes[n] = '\0';
  return NewBstr(bytes);
}

static void PrintBstr(BSTR text) {
  mbstate_t state;
  memset(&state, 0, sizeof state);
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    char bytes[8];
    size_t n = c16rtomb(bytes, text[i], &state);
    if (n != (size_t)-1) fwrite(bytes, 1, n, stdout);
  }
}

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

/* Interoperable: the settings under which stock tools read what the module writes. */
static int Interoperable(void) {
  return Report("warning dialog off", SetCfgWarningDlgW(vdHideWarningDlg)) &&
         Report("signature hash", SetCfgSignatureHashAlgorithmNumberW(vdHashAlgSha256)) &&
         Report("certificate hash",
                SetCfgSigningCertificateHashAlgorithmNumberW(vdHashAlgSha256)) &&
         Report("content encryption",
                SetCfgContentEncryptionAlgorithmNumberW(vdConEncAlgAes256Cbc)) &&
         Report("files", SetCfgToFileW(vdFileDer | vdOverwrite)) &&
         Report("code page", SetCfgCodePageNumberW(5 /* UTF-8 */));
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  if (argc < 2) return 2;
  const char* command = argv[1];
  BSTR a[6] = {NULL, NULL, NULL, NULL, NULL, NULL};
  for (int i = 2; i < argc && i < 8; ++i) a[i - 2] = NewBstr(argv[i]);
  int ok = Interoperable();
  if (strcmp(command, "sign") == 0 && argc == 8) {
    ok = ok && Report("signer chosen", SetLastCertSenderSignatureForIssuerAndSNW(a[0], a[1]));
    ok = ok && Report("signed detached",
                      SignFileToFileDetachedUseLastCertsW(a[2], a[3], vdAddCertSignature, 0));
    ok = ok && Report("signed attached",
                      SignToFileUseLastCertsW(a[4], a[5], vdAddCertSignature, 0));
    /* Last: a verification makes the message's signer the last certificate, without a key. */
    ok = ok && Report("verified detached", VerifyFileFromFileDetachedW(a[3], a[2]));
  } else if (strcmp(command, "encrypt") == 0 && argc == 5) {
    BSTR pem = FileBstr(argv[2]);
    ok = ok && pem != NULL && Report("recipient", SetLastCertReceiverKeyExchangePemW(pem));
    ok = ok && Report("encrypted", EncryptFileToFileUseLastCertsW(a[1], a[2], 0));
    SysFreeString(pem);
  } else if (strcmp(command, "decrypt") == 0 && argc == 4) {
    ok = ok && Report("decrypted", DecryptFileFromFileW(a[0], a[1]));
  } else if (strcmp(command, "default") == 0 && argc == 5) {
    BSTR pem = FileBstr(argv[2]);
    ok = ok && pem != NULL && Report("default signer", SetDefaultCertSenderSignaturePemW(pem));
    ok = ok && Report("signed detached", SignFileToFileDetachedW(a[1], a[2], vdAddCertSignature));
    SysFreeString(pem);
  } else {
    fprintf(stderr, "interop_walk: unknown command or arguments\n");
    ok = -1;
  }
  for (int i = 0; i < 6; ++i) SysFreeString(a[i]);
  return ok < 0 ? 2 : ok ? 0 : 1;
}
