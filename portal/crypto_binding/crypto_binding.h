// How the portal reaches the crypto module through COM: its identities, the two interface
// layouts it may offer (the members the portal calls and their vtable byte offsets), the
// wrapper that connects on first use, and the probe that finds the layout in use.
//
// The portal calls the module by vtable position: the positions come from the layout table
// below (the newer layout is the module's own IPalvex, the older one a shorter interface that
// installed modules may still offer), and a layout is called only when the module's registered
// type library has the matching version, so a shorter interface is never called past its end.
#pragma once

#include <array>
#include <string>

#include "crypto/com/ipalvex.h"
#include "platform/com/apartment_lock.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/win_types.h"

namespace tarvelo {

using ::CLSID_Palvex;
using ::IID_IPalvex;

// PalvexLayout: one interface layout. Offsets count bytes from the start of the vtable in
// 4-byte entries (the IUnknown and IDispatch entries included); the entry index is offset / 4.
// The type-library version is what the module registers for that layout: `typelib_major` with
// any minor >= `typelib_min_minor`.
struct PalvexLayout {
  int version;  // 50 or 42, as FCryptoModuleVersion names it
  WORD typelib_major;
  WORD typelib_min_minor;
  int sign_detached;
  int verify_detached;
  int get_signed_message_sender_signature_cert_sn;
  int get_signed_message_sender_signature_cert_issuer_str_x500;
  int about;
  int get_last_error_number;
  int get_last_error_str;
  int put_cfg_signature_hash_algorithm_number;
  int put_cfg_signing_certificate_hash_algorithm_number;
  int put_cfg_code_page_number;
};

// The layouts in probing order: the newer one first.
extern const std::array<PalvexLayout, 2> kPalvexLayouts;

// FindPalvexLayout: the layout of `version` (50 or 42), or null.
const PalvexLayout* FindPalvexLayout(int version);

// LayoutRegistered: whether the crypto module's class names a registered type library
// (HKCR "CLSID\{...}\TypeLib" and "TypeLib\{LIBID}\major.minor") of the layout's version.
bool LayoutRegistered(const PalvexLayout& layout);

// PalvexObject: the wrapper through which one purpose (the probe, the signing, one
// verification) reaches the module. It connects on first use: to the running instance of the
// class when there is one, else to a new one. Calls return the member's HRESULT; a wrapper that
// could not connect answers E_FAIL (or the activation's error). Not copyable; releases the
// object when it goes. Used on one thread.
class PalvexObject {
 public:
  explicit PalvexObject(const PalvexLayout& layout) : layout_(layout) {}
  ~PalvexObject();
  PalvexObject(const PalvexObject&) = delete;
  PalvexObject& operator=(const PalvexObject&) = delete;

  const PalvexLayout& layout() const { return layout_; }

  // Connect: binds to the module (once); S_OK or the failure of the binding. A layout whose
  // type library is not registered does not connect (REGDB_E_CLASSNOTREG).
  HRESULT Connect();

  HRESULT About(std::u16string* text);
  // SignDetached: the module's detached signature of `message` (not consumed) with `addCerts`
  // (a VdAddSenderCertOptions value) as Base64 text in *signature; the member's HRESULT.
  HRESULT SignDetached(BSTR message, LONG addCerts, std::u16string* signature);
  // VerifyDetached: verifies the detached `signature` over `message` (converted with the code
  // page number set); *ret gets the module's message number, 0 when the signature is valid.
  // The member's HRESULT (S_OK also for a signature that does not verify).
  HRESULT VerifyDetached(BSTR signature, BSTR message, INT* ret);
  // GetSignedMessageSenderSignatureCertSN / ...IssuerStrX500: the serial number (hexadecimal)
  // and the issuer (X.500 string) of the certificate of signature `index` of `signedMessage`,
  // read from the message alone; the member's HRESULT.
  HRESULT GetSignedMessageSenderSignatureCertSN(BSTR signedMessage, INT index,
                                                std::u16string* serial);
  HRESULT GetSignedMessageSenderSignatureCertIssuerStrX500(BSTR signedMessage, INT index,
                                                           std::u16string* issuer);
  // PutCertStorePemByName: the property put of "CertStorePem" := `pem` late-bound, through the
  // object's IDispatch (GetIDsOfNames, then Invoke); the first failing call's HRESULT.
  HRESULT PutCertStorePemByName(std::u16string_view pem);
  HRESULT PutCfgCodePageNumber(SHORT value);
  HRESULT PutCfgSignatureHashAlgorithmNumber(SHORT value);
  HRESULT PutCfgSigningCertificateHashAlgorithmNumber(SHORT value);
  HRESULT GetLastErrorNumber(LONG* value);
  HRESULT GetLastErrorStr(std::u16string* text);

  // Interface: the bound interface pointer (not AddRef'ed), null before a successful Connect.
  IUnknown* Interface() const { return object_; }

 private:
  const PalvexLayout& layout_;
  IUnknown* object_ = nullptr;
  bool com_entered_ = false;
  HRESULT connect_result_ = S_FALSE;  // S_FALSE: not tried yet
};

// PalvexSequence: while it lives, the calls this thread makes through its PalvexObjects run as
// one sequence: no other thread's call of the module (another exchange's settings, signature or
// verification) comes between them. It holds the platform's apartment lock, which every entry of
// the module takes. Whoever holds one must not wait for another thread meanwhile (a hand-back to
// the dialog's thread, a join): that thread may be waiting for the lock.
class PalvexSequence {
 public:
  PalvexSequence() = default;
  PalvexSequence(const PalvexSequence&) = delete;
  PalvexSequence& operator=(const PalvexSequence&) = delete;

 private:
  platform::com::ApartmentLockGuard lock_;
};

// CallFailedMessage: the text of a failed call of `member` ("Vardec <member>: 0x<hr>"), for the
// errors and warnings that name such a failure.
std::string CallFailedMessage(const char* member, HRESULT hr);

// ProbeCryptoModule: the layout the installed crypto module answers in: through a new wrapper
// per layout (newer first) sets CfgCodePageNumber := `codePageNo` and calls About; the first
// layout where both succeed gives its version (50 or 42); none gives 0.
int ProbeCryptoModule(USHORT codePageNo);

}  // namespace tarvelo
