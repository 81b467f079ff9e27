/* tarvelo.h: the portal client library (libTarvelo.so) for C and C++ callers: its identities,
   the software description SWInfoRec, ITVLDLL as a vtable struct in its slot order and the
   exported DllTVL_* functions. Each returns S_OK when the exchange ended normally and S_FALSE
   otherwise; the [in, out] BSTR results are freed and replaced by the library, and the caller
   frees what they hold at the end. Link through pkg-config nodrim (libTarvelo.so, libVardec.so
   and libnodrim_platform.so), or create TVLDLL through COM ("Tarvelo_Library.TVLDLL") once it
   is registered.

   What an exchange needs:
   - The crypto module registered for the user (nodrim-regsvr register <libdir>/libVardec.so):
     the portal creates it through COM to sign the request and check the answer, whichever door
     the caller came through. The exported DllTVL_* functions need no registration of the portal
     library itself.
   - A signing certificate with its key in "MY" (the persisted default, or the only one), and
     the root of the gateway's certificates in "ROOT".
   - No display for the *NonVis calls, as long as the crypto module is told not to ask before
     signing: SetCfgWarningDlgW(vdHideWarningDlg) (vardec.h) in the same process. Otherwise its
     confirmation dialog waits for the user, or fails without a display. Run, SMSAuth and SMSRun
     show a progress window and need a display.
   - Nothing of the calling thread: calls may come from any thread, several at once. Each call
     runs its own modal loop on the thread that made it, which serves that exchange's worker;
     no thread has to be the one that loaded the library, and none needs a CoInitialize of its
     own. Windows live on the thread of the process's Qt application (the first thread that
     shows one, when the host has none): from another thread a visible call runs without its
     progress window, and the crypto module's dialogs cannot be shown there either.

   Arguments:
   - ZP, the insurer code (compared after upper-casing, not trimmed): "HOLVA", "MIRT", "SELK",
     "DOVRA", "KARNO", "TVL", "PILOT", "PILOT-TVL" (PILOT and PILOT-TVL are test environments).
     The host of each gateway is a build setting; the environment variable
     TARVELO_GATEWAY_HOST_<code> (with "_" for "-") overrides it for the process, e.g.
     TARVELO_GATEWAY_HOST_PILOT=127.0.0.1:8443.
   - Sluzba, the service code (trimmed and upper-cased): "VYU" (vyúčtování zdravotní péče),
     "HOZ", "PPPZ", "VERPOJ", "VERZZ", "ORL", "PRESMER", "SCHRANKA", "EXE_PO", "EXE_FO",
     "AUTORIZACE", "P2_IMPORT", "NOVY_CERT", "SCHRANKA_PODANI", "BZD", "HDN",
     "SCHRANKA_INTERNAL_BATCH".
   - DataIn, the paths of the filing's files joined by "|" (blanks around a path are trimmed),
     e.g. SysAllocString(u"/home/jan/davka.xml|/home/jan/priloha.pdf"); every file must exist.
   - ZP_Cert_SN, ZP_Cert_IDN: in, the serial number and issuer (X.500 text) expected of the
     gateway's answer certificate, or empty for any; out, those found in the answer.
   - TimeOut: seconds for the gateway's answer; 0 or less is 300.
   - Operace (SchrOper): "SCHRANKY", "ZPRAVY_VSE", "ZPRAVY_NOVE", "ZPRAVA_DETAIL",
     "ZPRAVA_PRECTI", "ZPRAVA_SMAZ"; Identifikatory: message numbers joined by "|".

   Results (TARVELO_RESULTS): ID_Podani the filing identifier the portal gave (0 for none);
   Chyba the error code as decimal text: the gateway's own ("0" when it took the filing), or
   the library's negative code below, with its message in DataOut; Varovani the warnings (lines
   joined by CR LF, e.g. when the answer's signature could not be checked); DataOut the gateway's
   output; Debug_internal_warning internal warnings; Debug_XML_vyzva the request as built (on
   input empty, or "DEBUG:" and a URL to send it elsewhere); Debug_XML_odpoved the answer text.
   Debug_XML_vyzva holds the request's bytes in the service's encoding (cp852 or ISO-8859-2, as
   its XML declaration says), each byte widened as a Windows-1250 character: narrowed back with
   code page 1250 it gives exactly the bytes sent. A cp852 request therefore reads garbled as
   text ("Tˇmto se pýihlaçuji" for "Tímto se přihlašuji"); to read it, narrow it with code page
   1250 and decode those bytes as its declaration says.

   The library's codes in Chyba (its message in DataOut):
     -1001 unknown insurer code
     -1002 unknown service
     -1003 an input file not found
     -1005 the crypto module missing, or signing failed (DataOut: its number and text)
     -1006 the answer lacks its envelope
     -1007 the answer cannot be parsed
     -1010 an HTTP status other than 200 (900: the HTTP client failed)
     -1011 no answer from the gateway
     -1020 the exchange's worker thread could not be started, or did not report within 3 s
     -1031 unknown mailbox operation
     -1032 "SCHRANKY" given identifiers
     -1033 no identifiers given
     -1034 an identifier that is no number of at least 1
     -1090 a failure inside the exchange
     -1099 an internal error */
#ifndef TARVELO_H
#define TARVELO_H

#include "nodrim_platform.h"

/* Type library Tarvelo_Library 3.0, locale 0x409. */
NODRIM_IDENTITY GUID LIBID_Tarvelo_Library = {
    0xB2036E86, 0x9742, 0x45D8, {0xBE, 0xF7, 0xDF, 0xF0, 0x26, 0x4B, 0x36, 0x08}};
NODRIM_IDENTITY IID IID_ITVLDLL = {
    0xFECB6B1F, 0x302E, 0x4E9D, {0xA4, 0x72, 0x11, 0x09, 0x1D, 0xB6, 0x9A, 0x9E}};
NODRIM_IDENTITY CLSID CLSID_TVLDLL = {
    0x1C5A5C35, 0x1409, 0x40C5, {0x8E, 0xDF, 0x40, 0xAC, 0x69, 0x13, 0xE7, 0x94}};
NODRIM_IDENTITY GUID GUID_SWInfoRec = {
    0xBB9BC250, 0x1320, 0x4AC4, {0xA5, 0x57, 0x20, 0x15, 0xE3, 0xDE, 0xF0, 0x0E}};

/* SWInfoRec: the calling software's description, written into the request. Passed by value; the
   strings stay the caller's. */
typedef struct SWInfoRec {
  BSTR Nazev;
  BSTR Verze;
  BSTR Vyrobce;
  BSTR Helpline;
} SWInfoRec;

/* The results every operation ends with. */
#define TARVELO_RESULTS                                                                       \
  INT *ID_Podani, BSTR *Chyba, BSTR *Varovani, BSTR *DataOut, BSTR *Debug_internal_warning, \
      BSTR *Debug_XML_vyzva, BSTR *Debug_XML_odpoved

typedef struct ITVLDLL ITVLDLL;
typedef struct ITVLDLLVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITVLDLL* This, REFIID riid, void** ppvObject);
  ULONG(STDMETHODCALLTYPE* AddRef)(ITVLDLL* This);
  ULONG(STDMETHODCALLTYPE* Release)(ITVLDLL* This);
  HRESULT(STDMETHODCALLTYPE* Run)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                  BSTR Sluzba, BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo,
                                  TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* Init)(ITVLDLL* This);
  HRESULT(STDMETHODCALLTYPE* SMSAuth)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                      BSTR* ZP_Cert_IDN, BSTR Jmeno, BSTR Heslo, SHORT TimeOut,
                                      SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SMSRun)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                     BSTR Sluzba, BSTR DataIn, BSTR Jmeno, BSTR SMSKod,
                                     SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* RunNonVis)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                        BSTR* ZP_Cert_IDN, BSTR Sluzba, BSTR DataIn,
                                        SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SMSAuthNonVis)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                            BSTR* ZP_Cert_IDN, BSTR Jmeno, BSTR Heslo,
                                            SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SMSRunNonVis)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                           BSTR* ZP_Cert_IDN, BSTR Sluzba, BSTR DataIn,
                                           BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                           SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SchrOper)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                       BSTR* ZP_Cert_IDN, BSTR Operace, BSTR Identifikatory,
                                       BSTR SMSJmeno, BSTR SMSKod, SHORT TimeOut,
                                       SWInfoRec SWInfo, SHORT NonVis, TARVELO_RESULTS);
} ITVLDLLVtbl;
struct ITVLDLL {
  const ITVLDLLVtbl* lpVtbl;
};

NODRIM_BEGIN_C

/* The exported functions: the parameters of the member of the same name, without the object. */
HRESULT WINAPI DllTVL_Run(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba, BSTR DataIn,
                          SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_RunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSAuth(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                              BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSAuthNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                                    BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo,
                                    TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSRun(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                             BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                             SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSRunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                   BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                   SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SchrOper(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Operace,
                               BSTR Identifikatory, BSTR SMSJmeno, BSTR SMSKod, SHORT TimeOut,
                               SWInfoRec SWInfo, SHORT NonVis, TARVELO_RESULTS);

NODRIM_END_C

#endif /* TARVELO_H */
