/* An outside client of the crypto module that knows only its published face: it loads the
   module, creates Palvex through DllGetClassObject, calls entries by their vtable slot and the
   same operations through the exported functions, and prints what it saw as key=value lines.

   usage: palvex_client <module> <message file> <certificate PEM file> <output folder> */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* UTF-16 code units take the place of the platform's wide characters, and HRESULT is a signed
   32-bit value, so failing results print as negative numbers. */
typedef uint16_t wchar16;
typedef wchar16* BSTR;
typedef int32_t HRESULT;
/* Laid out like the COM GUID, one 32-bit field, two 16-bit fields and eight bytes, so its address
   can go where the module expects a REFCLSID or REFIID. */
typedef struct { uint32_t d1; uint16_t d2, d3; uint8_t d4[8]; } GUID;

static const GUID kClsidPalvex = {0x4ADC518E, 0xB607, 0x11D4,
                                  {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}};
static const GUID kIidPalvex = {0x4ADC518D, 0xB607, 0x11D4,
                                {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}};
/* The well-known IID of IClassFactory. */
static const GUID kIidClassFactory = {0x00000001, 0, 0,
                                      {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

/* Vtable slots: three of IUnknown, four of IDispatch, then IPalvex entry n at 6 + n. */
enum { kQueryInterface = 0, kRelease = 2, kCreateInstance = 3 };
enum {
  /* Entries count from 1 after the seven inherited slots: the first IPalvex entry sits at slot 7,
     and About, entry 136, at slot 142. */
  kSignDetached = 6 + 9, kVerifyDetached = 6 + 56, kAbout = 6 + 136,
  kGetLastErrorNumber = 6 + 141, kGetCfgCodePageNumber = 6 + 303,
  kPutCfgCodePageNumber = 6 + 304
};

/* Set once in main; Need looks every export up in it. */
static void* module;

/* A BSTR: UTF-16 text after a 4-byte byte length, in one malloc block, NUL-terminated. */
static BSTR alloc_len(const wchar16* text, uint32_t n) {
  /* Room for the length prefix, n code units and a two-byte terminator; the returned pointer lies
     past the prefix, as a BSTR's does. */
  char* block = malloc(4 + n * 2 + 2);
  if (block == NULL) exit(4);
  /* The prefix holds bytes, not characters: 3 characters store 6. */
  uint32_t bytes = n * 2;
  memcpy(block, &bytes, 4);
  memcpy(block + 4, text, n * 2);
  memset(block + 4 + n * 2, 0, 2);
  return (BSTR)(block + 4);
}
static void free_string(BSTR b) {
  /* Steps back over the prefix to the start of the malloc block; a NULL BSTR is skipped. */
  if (b != NULL) free((char*)b - 4);
}
static uint32_t string_len(BSTR b) {
  uint32_t bytes = 0;
  /* A NULL BSTR has length 0, as SysStringLen gives. */
  if (b != NULL) memcpy(&bytes, (char*)b - 4, 4);
  return bytes / 2;
}

/* A missing export ends the client with status 3, the same status as a module that will not load. */
static void* Need(const char* name) {
  void* symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing %s\n", name);
    exit(3);
  }
  return symbol;
}

/* An object's first word points at its vtable; this reads the function pointer at index without
   checking the table's size. */
static void* Slot(void* object, int index) { return (*(void***)object)[index]; }

static BSTR FromFile(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) exit(4);
  wchar16 text[65536];
  uint32_t n = 0;
  int c;
  while ((c = fgetc(f)) != EOF && n < 65536) text[n++] = (wchar16)(unsigned char)c;
  fclose(f);
  return alloc_len(text, n);
}

static void ToFile(const char* folder, const char* name, BSTR text) {
  char path[4096];
  snprintf(path, sizeof(path), "%s/%s", folder, name);
  FILE* f = fopen(path, "wb");
  if (f == NULL) exit(4);
  /* Writes only the low byte of each code unit, the reverse of FromFile; a NULL text still leaves
     an empty file. */
  for (uint32_t i = 0; text != NULL && i < string_len(text); ++i) fputc((char)text[i], f);
  fclose(f);
}

static int Same(BSTR a, BSTR b) {
  uint32_t n = a ? string_len(a) : 0;
  /* True only for equal texts that are not empty: a NULL or empty first text never matches, so
     About failing through both doors prints about_same=0. */
  return n > 0 && b != NULL && string_len(b) == n && memcmp(a, b, n * 2) == 0;
}

int main(int argc, char** argv) {
  /* Exit status 2 is a wrong argument count, 3 a module or export that cannot be had, 4 a file or
     memory failure, 5 no factory or object. */
  if (argc != 5) return 2;
  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  BSTR message = FromFile(argv[2]);
  BSTR pem = FromFile(argv[3]);

  /* The exported functions. */
  int32_t (*SetCfgWarningDlgW)(int32_t) = (int32_t(*)(int32_t))Need("SetCfgWarningDlgW");
  int32_t (*SetDefaultPem)(BSTR) = (int32_t(*)(BSTR))Need("SetDefaultCertSenderSignaturePemW");
  int32_t (*SignDetachedW)(BSTR, BSTR*, int32_t) =
      (int32_t(*)(BSTR, BSTR*, int32_t))Need("SignDetachedW");
  int32_t (*VerifyDetachedW)(BSTR, BSTR) = (int32_t(*)(BSTR, BSTR))Need("VerifyDetachedW");
  int32_t (*GetLastErrorNumberW)(void) = (int32_t(*)(void))Need("GetLastErrorNumberW");
  int32_t (*AboutW)(BSTR*) = (int32_t(*)(BSTR*))Need("AboutW");
  int32_t (*GetCfgCodePageNumberW)(int16_t*) =
      (int32_t(*)(int16_t*))Need("GetCfgCodePageNumberW");
  int32_t (*SetCfgCodePageNumberW)(int16_t) = (int32_t(*)(int16_t))Need("SetCfgCodePageNumberW");
  HRESULT (*DllGetClassObject)(const GUID*, const GUID*, void**) =
      (HRESULT(*)(const GUID*, const GUID*, void**))Need("DllGetClassObject");
  HRESULT (*DllCanUnloadNow)(void) = (HRESULT(*)(void))Need("DllCanUnloadNow");

  printf("warning_dlg=%d\n", SetCfgWarningDlgW(0));
  printf("default_pem=%d\n", SetDefaultPem(pem));
  BSTR export_signature = NULL;
  printf("export_sign=%d\n", SignDetachedW(message, &export_signature, 1));
  ToFile(argv[4], "export.sig", export_signature);
  /* The export's own signature is checked against the same message, and the last error is read
     straight after, so it is this check's. */
  printf("export_verify=%d\n", VerifyDetachedW(export_signature, message));
  int32_t export_error = GetLastErrorNumberW();
  printf("export_last_error=%d\n", export_error);
  BSTR export_about = NULL;
  printf("export_about=%d\n", AboutW(&export_about));

  /* COM, by vtable slot. */
  void* factory = NULL;
  printf("class_object=%d\n", DllGetClassObject(&kClsidPalvex, &kIidClassFactory, &factory));
  /* Without a factory or an object there is no vtable to call through, so the client stops with 5
     before any slot is read. */
  if (factory == NULL) return 5;
  void* object = NULL;
  HRESULT hr = ((HRESULT(*)(void*, void*, const GUID*, void**))Slot(factory, kCreateInstance))(
      factory, NULL, &kIidPalvex, &object);
  printf("create_instance=%d\n", hr);
  if (object == NULL) return 5;
  /* Read while object and factory are alive, to set against the value once both are released. */
  printf("can_unload_alive=%d\n", DllCanUnloadNow());

  BSTR com_about = NULL;
  hr = ((HRESULT(*)(void*, BSTR*))Slot(object, kAbout))(object, &com_about);
  printf("com_about=%d\nabout_same=%d\n", hr, Same(com_about, export_about));

  BSTR com_signature = NULL;
  hr = ((HRESULT(*)(void*, BSTR, int32_t, BSTR*))Slot(object, kSignDetached))(
      object, message, 1, &com_signature);
  printf("com_sign=%d\n", hr);
  ToFile(argv[4], "com.sig", com_signature);
  int32_t verify = -1;
  hr = ((HRESULT(*)(void*, BSTR, BSTR, int32_t*))Slot(object, kVerifyDetached))(
      object, com_signature, message, &verify);
  printf("com_verify_hr=%d\ncom_verify=%d\n", hr, verify);
  int32_t com_error = -1;
  /* Read right after the COM check and printed beside the export's GetLastErrorNumberW, so the two
     doors' records show side by side. */
  hr = ((HRESULT(*)(void*, int32_t*))Slot(object, kGetLastErrorNumber))(object, &com_error);
  printf("com_last_error_hr=%d\ncom_last_error=%d\nexport_sees_error=%d\n", hr, com_error,
         GetLastErrorNumberW());

  /* One engine behind both doors. */
  hr = ((HRESULT(*)(void*, int16_t))Slot(object, kPutCfgCodePageNumber))(object, 5);
  /* A code page put through COM is read back through the export, and one set through the export is
     read through COM, so the printed pair shows whether one setting sits behind both. */
  int16_t code_page = -1;
  GetCfgCodePageNumberW(&code_page);
  printf("com_put_code_page=%d\nexport_code_page=%d\n", hr, code_page);
  /* Its result is not printed; only the value COM then reads shows whether it took. */
  SetCfgCodePageNumberW(8);
  code_page = -1;
  hr = ((HRESULT(*)(void*, int16_t*))Slot(object, kGetCfgCodePageNumber))(object, &code_page);
  printf("com_get_code_page=%d\ncom_code_page=%d\n", hr, code_page);

  ((uint32_t(*)(void*))Slot(object, kRelease))(object);
  ((uint32_t(*)(void*))Slot(factory, kRelease))(factory);
  /* Taken after both releases, to set against can_unload_alive. */
  printf("can_unload_released=%d\n", DllCanUnloadNow());
  /* free_string skips NULL, so outputs still NULL after a failed call pass through it. */
  free_string(message);
  free_string(pem);
  free_string(export_signature);
  free_string(com_signature);
  free_string(export_about);
  free_string(com_about);
  return 0;
}
