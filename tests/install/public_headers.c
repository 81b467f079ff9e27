/* A caller of the public headers alone: prints the layouts and vtable slots a C caller relies
   on, one "name=value" line each, and makes a few calls by plain name (which link only when the
   platform and the module export C names). Also compiled as C++ (public_headers.cpp). */
#include <stddef.h>
#include <stdio.h>
#include <tarvelo.h>
#include <vardec.h>

#define SLOT(vtbl, entry) (int)(offsetof(vtbl, entry) / sizeof(void*))

int main(void) {
  printf("GUID=%d\n", (int)sizeof(GUID));
  printf("VARIANT=%d\n", (int)sizeof(VARIANT));
  printf("VARIANT.lVal=%d\n", (int)offsetof(VARIANT, lVal));
  printf("SAFEARRAY=%d\n", (int)sizeof(SAFEARRAY));
  printf("SAFEARRAY.pvData=%d\n", (int)offsetof(SAFEARRAY, pvData));
  printf("SAFEARRAY.rgsabound=%d\n", (int)offsetof(SAFEARRAY, rgsabound));
  printf("DISPPARAMS=%d\n", (int)sizeof(DISPPARAMS));
  printf("EXCEPINFO=%d\n", (int)sizeof(EXCEPINFO));
  printf("EXCEPINFO.scode=%d\n", (int)offsetof(EXCEPINFO, scode));
  printf("SWInfoRec=%d\n", (int)sizeof(SWInfoRec));
  printf("IDispatch.Invoke=%d\n", SLOT(IDispatchVtbl, Invoke));
  printf("IPalvex.Encode=%d\n", SLOT(IPalvexVtbl, Encode));
  printf("IPalvex.About=%d\n", SLOT(IPalvexVtbl, About));
  printf("IPalvex.put_CfgCodePageNumber=%d\n", SLOT(IPalvexVtbl, put_CfgCodePageNumber));
  printf("IPalvex.entries=%d\n", (int)(sizeof(IPalvexVtbl) / sizeof(void*)));
  printf("ITVLDLL.Init=%d\n", SLOT(ITVLDLLVtbl, Init));
  printf("ITVLDLL.SchrOper=%d\n", SLOT(ITVLDLLVtbl, SchrOper));
  /* The action flag and the enumeration of the same name, both usable. */
  printf("vdToFile=%d\n", (int)vdToFile);
  enum vdToFile files = vdFileDer;
  printf("vdFileDer=%d\n", (int)files);
  printf("vdHashAlgSha256=%d\n", (int)vdHashAlgSha256);
  printf("vdMsgUntrustedRoot=%d\n", (int)vdMsgUntrustedRoot);
  printf("TYPEATTR=%d\n", (int)sizeof(TYPEATTR));
  printf("TYPEATTR.typekind=%d\n", (int)offsetof(TYPEATTR, typekind));
  printf("TYPEATTR.cFuncs=%d\n", (int)offsetof(TYPEATTR, cFuncs));
  printf("FUNCDESC=%d\n", (int)sizeof(FUNCDESC));
  printf("FUNCDESC.oVft=%d\n", (int)offsetof(FUNCDESC, oVft));
  printf("FUNCDESC.wFuncFlags=%d\n", (int)offsetof(FUNCDESC, wFuncFlags));
  printf("VARDESC=%d\n", (int)sizeof(VARDESC));
  printf("VARDESC.lpvarValue=%d\n", (int)offsetof(VARDESC, lpvarValue));
  printf("ELEMDESC=%d\n", (int)sizeof(ELEMDESC));
  printf("ELEMDESC.paramdesc=%d\n", (int)offsetof(ELEMDESC, paramdesc));
  printf("TLIBATTR=%d\n", (int)sizeof(TLIBATTR));
  printf("ITypeInfo.Invoke=%d\n", SLOT(ITypeInfoVtbl, Invoke));
  printf("ITypeInfo.ReleaseVarDesc=%d\n", SLOT(ITypeInfoVtbl, ReleaseVarDesc));
  printf("ITypeLib.FindName=%d\n", SLOT(ITypeLibVtbl, FindName));
  printf("ITypeLib.ReleaseTLibAttr=%d\n", SLOT(ITypeLibVtbl, ReleaseTLibAttr));

  BSTR text = SysAllocString(u"Vardec");
  printf("SysStringLen=%u\n", (unsigned)SysStringLen(text));
  SysFreeString(text);
  BSTR about = NULL;
  printf("AboutW=%d\n", (int)AboutW(&about));
  printf("about_filled=%d\n", SysStringLen(about) > 0);
  SysFreeString(about);
  printf("elo_initialize=%d\n", (int)elo_initialize(NULL, NULL));
  return 0;
}
