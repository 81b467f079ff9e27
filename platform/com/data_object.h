// IDataObject as the shell hands a selection to an extension: the format request (FORMATETC),
// the storage medium that carries the answer (STGMEDIUM, global memory only here) and its
// release. The advise and enumeration entries keep their vtable places; nothing here uses them.
#pragma once

#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"

// IID_IDataObject {0000010E-0000-0000-C000-000000000046}.
inline constexpr IID IID_IDataObject = {
    0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using CLIPFORMAT = WORD;
// CF_HDROP: a list of dropped files (a drop handle in global memory).
inline constexpr CLIPFORMAT CF_HDROP = 15;

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;

struct DVTARGETDEVICE;
struct IEnumFORMATETC;
struct IAdviseSink;
struct IEnumSTATDATA;

// FORMATETC: the format asked for: clipboard format, target device (null: none), aspect, page
// index (-1: all) and the media accepted.
struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

// STGMEDIUM: the medium of an answer; with TYMED_HGLOBAL the block in hGlobal. When
// pUnkForRelease is set, releasing the medium releases that object instead of freeing the block.
struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    void* pstm;  // other media are not carried here
  };
  IUnknown* pUnkForRelease;
};

struct IDataObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pformatetc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* pformatectIn,
                                                          FORMATETC* pformatetcOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium,
                                            BOOL fRelease) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection,
                                                  IEnumFORMATETC** ppenumFormatEtc) = 0;
  virtual HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* pformatetc, DWORD advf,
                                            IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD dwConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;

 protected:
  ~IDataObject() = default;
};

extern "C" {

// ReleaseStgMedium: releases pUnkForRelease when set, else frees the medium's block; the medium
// is left empty (TYMED_NULL).
void ReleaseStgMedium(STGMEDIUM* pmedium);

}  // extern "C"
