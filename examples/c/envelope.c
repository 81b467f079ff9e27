/* envelope: encrypts a file for one or more receivers, and decrypts an envelope with the
   receiver's key in "MY", through the crypto module's exported functions, without any dialog.
   The envelope is what stock openssl reads: AES-256-CBC content, a DER file.

     cc -std=c11 envelope.c $(pkg-config --cflags --libs nodrim) -o envelope
     ./envelope encrypt <file> <envelope file> <receiver.pem>...
     ./envelope decrypt <envelope file> <output file>
     openssl cms -decrypt -binary -inform DER -in <envelope file> -recip <receiver.pem> \
       -inkey <receiver's key.pem> -out <output file>

   A receiver is given by the certificate itself (a PEM file); the module adds it to
   "AddressBook" when it is not there yet. The output file of decrypt is a file name (a folder
   there gives 20). It prints each call's message number (0 is success) with the module's text
   and reason, as UTF-8, for a failure (report.h). Exit status: 0 done, 1 a call failed, 2
   usage. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vardec.h>

#include "bstr_text.h"
#include "report.h"

/* PemFileText: the text of the PEM file `path` as a BSTR; null when it cannot be read or is no
   UTF-8 text. */
static BSTR PemFileText(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t size = 0;
  size_t room = 4096;
  char* text = malloc(room);
  size_t n = 0;
  while (text != NULL && (n = fread(text + size, 1, room - size - 1, f)) > 0) {
    size += n;
    if (room - size - 1 == 0) {
      char* larger = realloc(text, room * 2);
      if (larger == NULL) free(text);
      text = larger;
      room *= 2;
    }
  }
  int failed = ferror(f);
  fclose(f);
  BSTR out = NULL;
  if (text != NULL && !failed) {
    text[size] = '\0';
    out = BstrFromUtf8(text);
  }
  free(text);
  return out;
}

/* Encrypt: `file` into `envelope` for the `count` receivers whose certificates `pems` name. */
static int Encrypt(BSTR file, BSTR envelope, char** pems, int count) {
  /* How many receivers; then each one's certificate at its index. */
  int ok = Report("receivers", SetCfgCertReceiverKeyExchangeNumberW(count));
  for (int i = 0; ok && i < count; ++i) {
    BSTR pem = PemFileText(pems[i]);
    if (pem == NULL) fprintf(stderr, "envelope: %s cannot be read as text\n", pems[i]);
    ok = pem != NULL && Report("receiver index", SetCfgCertReceiverKeyExchangeIdxW(i)) &&
         Report("receiver", SetLastCertReceiverKeyExchangePemW(pem));
    SysFreeString(pem);
  }
  /* UseLastCerts with 0: exactly these receivers, none asked for or added. */
  return ok && Report("encrypted", EncryptFileToFileUseLastCertsW(file, envelope, 0));
}

int main(int argc, char** argv) {
  const int encrypt = argc >= 5 && strcmp(argv[1], "encrypt") == 0;
  const int decrypt = argc == 4 && strcmp(argv[1], "decrypt") == 0;
  if (!encrypt && !decrypt) {
    fprintf(stderr,
            "usage: envelope encrypt <file> <envelope file> <receiver.pem>...\n"
            "       envelope decrypt <envelope file> <output file>\n");
    return 2;
  }
  BSTR input = BstrFromUtf8(argv[2]);
  BSTR output = BstrFromUtf8(argv[3]);
  int ok = input != NULL && output != NULL;
  if (!ok) fprintf(stderr, "envelope: the file names must be UTF-8\n");
  /* No confirmation dialog; the content algorithm and file form that other software reads. */
  ok = ok && Report("warning dialog off", SetCfgWarningDlgW(vdHideWarningDlg));
  ok = ok && Report("content encryption",
                    SetCfgContentEncryptionAlgorithmNumberW(vdConEncAlgAes256Cbc));
  ok = ok && Report("files", SetCfgToFileW(vdFileDer | vdOverwrite));
  if (encrypt) {
    ok = ok && Encrypt(input, output, argv + 4, argc - 4);
  } else {
    /* The envelope's file, then the name of the file its content is written to. */
    ok = ok && Report("decrypted", DecryptFileFromFileW(input, output));
  }
  SysFreeString(input);
  SysFreeString(output);
  return ok ? 0 : 1;
}
