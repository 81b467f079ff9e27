/* An outside C caller of the crypto module's mail export: it loads the module, calls SendMailW
   with the texts of its arguments and prints the result and the module's last error number.

   usage: mail_client <module> <server> <port> <from> <to> <reply-to> <subject> <body file>
   Texts are UTF-8 (BMP characters); "@null" passes a null string. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint16_t wchar16;
typedef wchar16* BSTR;
typedef int32_t LONG;
typedef uint32_t UINT;

typedef LONG (*SendMailW)(BSTR, UINT, BSTR, BSTR, BSTR, BSTR, BSTR);
typedef LONG (*GetLastErrorNumberW)(void);

/* A BSTR: UTF-16 text after a 4-byte byte length, in one malloc block, NUL-terminated. */
static BSTR FromUtf8(const char* text, size_t size) {
  wchar16* units = malloc((size + 1) * 2);
  if (units == NULL) exit(4);
  uint32_t n = 0;
  for (size_t i = 0; i < size;) {
    const unsigned char c = (unsigned char)text[i];
    uint32_t code = c;
    size_t extra = 0;
    if (c >= 0xE0) { code = c & 0x0F; extra = 2; }
    else if (c >= 0xC0) { code = c & 0x1F; extra = 1; }
    if (extra > 0 && i + extra >= size) exit(5); /* a character cut off at the end */
    for (size_t k = 1; k <= extra; ++k) code = (code << 6) | ((unsigned char)text[i + k] & 0x3F);
    units[n++] = (wchar16)code;
    i += 1 + extra;
  }
  char* block = malloc(4 + n * 2 + 2);
  if (block == NULL) exit(4);
  const uint32_t bytes = n * 2;
  memcpy(block, &bytes, 4);
  memcpy(block + 4, units, n * 2);
  memset(block + 4 + n * 2, 0, 2);
  free(units);
  return (BSTR)(block + 4);
}

static BSTR Arg(const char* text) {
  if (strcmp(text, "@null") == 0) return NULL;
  return FromUtf8(text, strlen(text));
}

static BSTR FileText(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) exit(4);
  static char data[1 << 16];
  const size_t size = fread(data, 1, sizeof data, f);
  fclose(f);
  return FromUtf8(data, size);
}

static void Free(BSTR b) {
  if (b != NULL) free((char*)b - 4);
}

int main(int argc, char** argv) {
  if (argc != 9) return 2;
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  SendMailW send_mail = (SendMailW)dlsym(module, "SendMailW");
  GetLastErrorNumberW last_error = (GetLastErrorNumberW)dlsym(module, "GetLastErrorNumberW");
  if (send_mail == NULL || last_error == NULL) return 3;
  BSTR texts[6] = {Arg(argv[2]), Arg(argv[4]), Arg(argv[5]), Arg(argv[6]), Arg(argv[7]),
                   strcmp(argv[8], "@null") == 0 ? NULL : FileText(argv[8])};
  const UINT port = (UINT)strtoul(argv[3], NULL, 0);
  const LONG result = send_mail(texts[0], port, texts[1], texts[2], texts[3], texts[4], texts[5]);
  printf("result=%d\nlast_error=%d\n", (int)result, (int)last_error());
  for (int i = 0; i < 6; ++i) Free(texts[i]);
  /* The module stays loaded until the process ends, as in a host program. */
  return 0;
}
