/* A C client of the installed system that knows only the public headers: it creates Palvex by
   its ProgID through the registration nodrim-regsvr made, calls an entry through the vtable
   struct and the same operation through the exported function, and prints key=value lines. */
#include <stdio.h>
#include <string.h>
#include <tarvelo.h>
#include <vardec.h>

static int SameText(BSTR a, BSTR b) {
  return a != NULL && b != NULL && SysStringLen(a) > 0 && SysStringLen(a) == SysStringLen(b) &&
         memcmp(a, b, SysStringByteLen(a)) == 0;
}

int main(void) {
  printf("init=%d\n", (int)CoInitialize(NULL));
  CLSID clsid;
  printf("progid=%d\n", (int)CLSIDFromProgID(u"Vardec.Palvex", &clsid));
  OLECHAR text[40];
  char ascii[40] = {0};
  if (StringFromGUID2(&clsid, text, 40) == 39) {
    for (int i = 0; i < 38; ++i) ascii[i] = (char)text[i];
  }
  printf("clsid=%s\n", ascii);
  printf("clsid_is_palvex=%d\n", memcmp(&clsid, &CLSID_Palvex, sizeof clsid) == 0);

  IPalvex* palvex = NULL;
  printf("create=%d\n", (int)CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IPalvex,
                                              (void**)&palvex));
  if (palvex == NULL) return 1;
  BSTR by_slot = NULL;
  BSTR by_export = NULL;
  printf("about_slot=%d\n", (int)palvex->lpVtbl->About(palvex, &by_slot));
  printf("about_export=%d\n", (int)AboutW(&by_export));
  printf("about_same=%d\n", SameText(by_slot, by_export));

  /* A setting made through the interface is read through the export: one engine. */
  printf("put_code_page=%d\n", (int)palvex->lpVtbl->put_CfgCodePageNumber(palvex, 5));
  SHORT code_page = -1;
  GetCfgCodePageNumberW(&code_page);
  printf("code_page=%d\n", code_page);

  IUnknown* unknown = NULL;
  printf("query_unknown=%d\n",
         (int)palvex->lpVtbl->QueryInterface(palvex, &IID_IUnknown, (void**)&unknown));
  if (unknown != NULL) unknown->lpVtbl->Release(unknown);
  palvex->lpVtbl->Release(palvex);
  SysFreeString(by_slot);
  SysFreeString(by_export);

  /* The portal library, registered beside it, by its class. */
  ITVLDLL* portal = NULL;
  printf("portal_create=%d\n", (int)CoCreateInstance(&CLSID_TVLDLL, NULL, CLSCTX_INPROC_SERVER,
                                                      &IID_ITVLDLL, (void**)&portal));
  if (portal != NULL) portal->lpVtbl->Release(portal);
  CoUninitialize();
  return 0;
}
