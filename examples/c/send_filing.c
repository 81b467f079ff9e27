/* send_filing: sends a filing to an insurer's gateway through the portal library's exported
   function DllTVL_RunNonVis, without any window: the crypto module signs the request with the
   one certificate with a key in "MY", its confirmation dialog switched off. The crypto module
   must be registered (nodrim-regsvr register .../libVardec.so), since the portal creates it
   through COM; the gateway's root must be in "ROOT".

     cc -std=c11 send_filing.c $(pkg-config --cflags --libs nodrim) -o send_filing
     ./send_filing <insurer code> <service> <file>[|<file>...]

   For example `./send_filing PILOT VYU podani.xml`. It prints the call's result, the filing
   identifier, the error code (`Chyba`, "0" or empty when the gateway took the filing), the
   warnings and the gateway's output. Exit status: 0 the filing was taken, 1 it was not,
   2 usage. */
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <tarvelo.h>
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

/* PrintLine: a label and a BSTR's text in the locale's encoding (nothing for a null BSTR). */
static void PrintLine(const char* label, BSTR text) {
  mbstate_t state;
  memset(&state, 0, sizeof state);
  printf("%s: ", label);
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    char bytes[8];
    size_t n = c16rtomb(bytes, text[i], &state);
    if (n != (size_t)-1) fwrite(bytes, 1, n, stdout);
  }
  printf("\n");
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: send_filing <insurer code> <service> <file>[|<file>...]\n");
    return 2;
  }
  setlocale(LC_ALL, "");
  /* 0: the crypto module signs the request without asking (its dialog needs a display). */
  LONG warning = SetCfgWarningDlgW(0);
  if (warning != 0) {
    printf("warning dialog off: %d\n", (int)warning);
    return 1;
  }
  BSTR zp = NewBstr(argv[1]);
  BSTR sluzba = NewBstr(argv[2]);
  BSTR data_in = NewBstr(argv[3]);
  /* The software's description goes into the request; the strings stay ours. */
  SWInfoRec software = {NewBstr("send_filing"), NewBstr("1.0"), NewBstr("Example"),
                        NewBstr("")};
  /* The [in, out] texts: empty serial and issuer accept any certificate of the gateway. */
  BSTR cert_sn = NewBstr("");
  BSTR cert_idn = NewBstr("");
  BSTR chyba = NULL, varovani = NULL, data_out = NULL, internal_warning = NULL,
       xml_vyzva = NULL, xml_odpoved = NULL;
  INT id_podani = 0;
  HRESULT hr = E_FAIL;
  if (zp != NULL && sluzba != NULL && data_in != NULL) {
    /* Time-out 60 s for the gateway's answer. */
    hr = DllTVL_RunNonVis(zp, &cert_sn, &cert_idn, sluzba, data_in, 60, software, &id_podani,
                          &chyba, &varovani, &data_out, &internal_warning, &xml_vyzva,
                          &xml_odpoved);
  }
  printf("result: %d\n", (int)hr);
  printf("filing: %d\n", (int)id_podani);
  PrintLine("error code", chyba);
  PrintLine("warnings", varovani);
  PrintLine("output", data_out);
  PrintLine("gateway certificate", cert_sn);
  /* Taken: the exchange ended normally and the gateway reported no error of its own. */
  int taken = hr == S_OK &&
              (SysStringLen(chyba) == 0 || (SysStringLen(chyba) == 1 && chyba[0] == u'0'));
  BSTR owned[] = {zp, sluzba, data_in, software.Nazev, software.Verze, software.Vyrobce,
                  software.Helpline, cert_sn, cert_idn, chyba, varovani, data_out,
                  internal_warning, xml_vyzva, xml_odpoved};
  for (size_t i = 0; i < sizeof owned / sizeof owned[0]; ++i) SysFreeString(owned[i]);
  return taken ? 0 : 1;
}
