/* send_filing: sends a filing to an insurer's gateway through the portal library's exported
   function DllTVL_RunNonVis, without any window: the crypto module signs the request with the
   one certificate with a key in "MY", its confirmation dialog switched off. The crypto module
   must be registered (nodrim-regsvr register .../libVardec.so), since the portal creates it
   through COM; the gateway's root must be in "ROOT".

     cc -std=c11 send_filing.c $(pkg-config --cflags --libs nodrim) -o send_filing
     ./send_filing <insurer code> <service> <file>[|<file>...]

   For example `./send_filing PILOT VYU podani.xml`. It prints the call's result, the filing
   identifier, the error code (`Chyba`, "0" or empty when the gateway took the filing), the
   warnings and the gateway's output, as UTF-8. An answer whose signature did not verify is a
   warning in `Varovani`, not an error: the answer may be forged, so the filing counts as not
   taken. Exit status: 0 the filing was taken and its answer verified, 1 it was not (the reason
   on standard error), 2 usage. */
#include <stdio.h>
#include <tarvelo.h>
#include <vardec.h>

#include "bstr_text.h"

/* Contains: whether `text` holds `part`. */
static int Contains(BSTR text, const WCHAR* part) {
  UINT length = SysStringLen(text);
  UINT part_length = 0;
  while (part[part_length] != 0) ++part_length;
  for (UINT at = 0; at + part_length <= length; ++at) {
    UINT i = 0;
    while (i < part_length && text[at + i] == part[i]) ++i;
    if (i == part_length) return 1;
  }
  return 0;
}

/* SignatureWarning: whether the warnings say the answer's signature could not be verified. */
static int SignatureWarning(BSTR varovani) {
  return Contains(varovani, u"Nepodařilo se ověřit podpis serveru") ||
         Contains(varovani, u"Nastala interní chyba při ověřování podpisu!");
}

static void PrintLine(const char* label, BSTR text) {
  printf("%s: ", label);
  PrintBstr(stdout, text);
  printf("\n");
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: send_filing <insurer code> <service> <file>[|<file>...]\n");
    return 2;
  }
  /* The crypto module signs the request without asking (its dialog needs a display). */
  LONG warning = SetCfgWarningDlgW(vdHideWarningDlg);
  if (warning != 0) {
    printf("warning dialog off: %d\n", (int)warning);
    return 1;
  }
  BSTR zp = BstrFromUtf8(argv[1]);
  BSTR sluzba = BstrFromUtf8(argv[2]);
  BSTR data_in = BstrFromUtf8(argv[3]);
  /* The software's description goes into the request; the strings stay ours. */
  SWInfoRec software = {SysAllocString(u"send_filing"), SysAllocString(u"1.0"),
                        SysAllocString(u"Example"), SysAllocString(u"")};
  /* The [in, out] texts: empty serial and issuer accept any certificate of the gateway. */
  BSTR cert_sn = SysAllocString(u"");
  BSTR cert_idn = SysAllocString(u"");
  BSTR chyba = NULL, varovani = NULL, data_out = NULL, internal_warning = NULL,
       xml_vyzva = NULL, xml_odpoved = NULL;
  INT id_podani = 0;
  HRESULT hr = E_FAIL;
  if (zp != NULL && sluzba != NULL && data_in != NULL) {
    /* Time-out 60 s for the gateway's answer. */
    hr = DllTVL_RunNonVis(zp, &cert_sn, &cert_idn, sluzba, data_in, 60, software, &id_podani,
                          &chyba, &varovani, &data_out, &internal_warning, &xml_vyzva,
                          &xml_odpoved);
  } else {
    fprintf(stderr, "send_filing: the arguments must be UTF-8\n");
  }
  printf("result: %d\n", (int)hr);
  printf("filing: %d\n", (int)id_podani);
  PrintLine("error code", chyba);
  PrintLine("warnings", varovani);
  PrintLine("output", data_out);
  PrintLine("gateway certificate", cert_sn);
  /* Taken: the exchange ended normally, the gateway reported no error of its own, and the
     answer saying so verified. */
  int answered = hr == S_OK &&
                 (SysStringLen(chyba) == 0 || (SysStringLen(chyba) == 1 && chyba[0] == u'0'));
  int forged = answered && SignatureWarning(varovani);
  fflush(stdout);
  if (forged) {
    fprintf(stderr,
            "send_filing: not taken: the gateway's answer did not verify (see the warnings), "
            "so it may not come from the gateway\n");
  } else if (!answered) {
    fprintf(stderr, "send_filing: not taken (see the error code and the output)\n");
  }
  BSTR owned[] = {zp, sluzba, data_in, software.Nazev, software.Verze, software.Vyrobce,
                  software.Helpline, cert_sn, cert_idn, chyba, varovani, data_out,
                  internal_warning, xml_vyzva, xml_odpoved};
  for (size_t i = 0; i < sizeof owned / sizeof owned[0]; ++i) SysFreeString(owned[i]);
  return answered && !forged ? 0 : 1;
}
