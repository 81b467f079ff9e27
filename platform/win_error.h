// Win32 error codes that the platform layer returns and the system maps to its message numbers.
// Values are those of Windows, so tables that map them stay as the system knows them.
#pragma once

#include "platform/win_types.h"

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_HANDLE_EOF = 38;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PASSWORD = 86;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_INVALID_NAME = 123;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr LONG ERROR_CANCELLED = 1223;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_CHILD_MUST_BE_VOLATILE = 1021;

// HRESULT-style codes of the cryptographic services, as the platform's last-error value carries
// them and the crypto module maps them to its message numbers.
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT NTE_BAD_UID = static_cast<HRESULT>(0x80090001);
inline constexpr HRESULT NTE_BAD_HASH = static_cast<HRESULT>(0x80090002);
inline constexpr HRESULT NTE_BAD_KEY = static_cast<HRESULT>(0x80090003);
inline constexpr HRESULT NTE_BAD_DATA = static_cast<HRESULT>(0x80090005);
inline constexpr HRESULT NTE_BAD_SIGNATURE = static_cast<HRESULT>(0x80090006);
inline constexpr HRESULT NTE_BAD_ALGID = static_cast<HRESULT>(0x80090008);
inline constexpr HRESULT NTE_BAD_FLAGS = static_cast<HRESULT>(0x80090009);
inline constexpr HRESULT CRYPT_E_UNKNOWN_ALGO = static_cast<HRESULT>(0x80091002);
inline constexpr HRESULT CRYPT_E_INVALID_MSG_TYPE = static_cast<HRESULT>(0x80091004);
inline constexpr HRESULT CRYPT_E_UNEXPECTED_ENCODING = static_cast<HRESULT>(0x80091005);
inline constexpr HRESULT CRYPT_E_AUTH_ATTR_MISSING = static_cast<HRESULT>(0x80091006);
inline constexpr HRESULT CRYPT_E_HASH_VALUE = static_cast<HRESULT>(0x80091007);
inline constexpr HRESULT CRYPT_E_SIGNER_NOT_FOUND = static_cast<HRESULT>(0x8009100E);
inline constexpr HRESULT CRYPT_E_BAD_ENCODE = static_cast<HRESULT>(0x80092002);
inline constexpr HRESULT CRYPT_E_UNEXPECTED_MSG_TYPE = static_cast<HRESULT>(0x8009200A);
inline constexpr HRESULT CRYPT_E_NO_DECRYPT_CERT = static_cast<HRESULT>(0x8009200C);
inline constexpr HRESULT CRYPT_E_NO_SIGNER = static_cast<HRESULT>(0x8009200E);
inline constexpr HRESULT OSS_MORE_BUF = static_cast<HRESULT>(0x80093000);
// File, module and resource calls of platform/sys.
inline constexpr LONG ERROR_WRITE_PROTECT = 19;
inline constexpr LONG ERROR_GEN_FAILURE = 31;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr LONG ERROR_CANT_RESOLVE_FILENAME = 1921;
inline constexpr LONG ERROR_INVALID_FLAGS = 1004;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_NOACCESS = 998;
inline constexpr LONG ERROR_INVALID_MSGBOX_STYLE = 1438;
// A window was asked for where none can be shown (no display, no windowing side).
inline constexpr LONG ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION = 1459;
// Certificate, store and key calls of platform/crypt.
inline constexpr HRESULT NTE_BAD_KEYSET = static_cast<HRESULT>(0x80090016);
inline constexpr HRESULT NTE_NO_KEY = static_cast<HRESULT>(0x8009000D);
inline constexpr HRESULT NTE_PERM = static_cast<HRESULT>(0x80090010);
inline constexpr HRESULT NTE_BAD_PUBLIC_KEY = static_cast<HRESULT>(0x80090015);
// A key that needs the user (its passphrase) while no dialog can be shown.
inline constexpr HRESULT NTE_SILENT_CONTEXT = static_cast<HRESULT>(0x80090022);
// A key file whose passphrase protection names more work than the platform allows.
inline constexpr HRESULT NTE_NOT_SUPPORTED = static_cast<HRESULT>(0x80090029);
inline constexpr HRESULT CRYPT_E_NOT_FOUND = static_cast<HRESULT>(0x80092004);
inline constexpr HRESULT CRYPT_E_EXISTS = static_cast<HRESULT>(0x80092005);
inline constexpr HRESULT CRYPT_E_NO_KEY_PROPERTY = static_cast<HRESULT>(0x8009200B);
inline constexpr HRESULT CRYPT_E_ASN1_BADTAG = static_cast<HRESULT>(0x8009310B);
inline constexpr HRESULT CRYPT_E_INVALID_X500_STRING = static_cast<HRESULT>(0x80092023);
inline constexpr HRESULT SCARD_W_CANCELLED_BY_USER = static_cast<HRESULT>(0x8010006E);
// Token (smart-card) providers of platform/pkcs11.
inline constexpr HRESULT NTE_PROV_DLL_NOT_FOUND = static_cast<HRESULT>(0x8009001E);
inline constexpr HRESULT NTE_KEYSET_NOT_DEF = static_cast<HRESULT>(0x80090019);
inline constexpr HRESULT NTE_FAIL = static_cast<HRESULT>(0x80090020);
inline constexpr HRESULT SCARD_E_NO_SMARTCARD = static_cast<HRESULT>(0x8010000C);
inline constexpr HRESULT SCARD_E_NO_READERS_AVAILABLE = static_cast<HRESULT>(0x8010002E);
inline constexpr HRESULT SCARD_W_WRONG_CHV = static_cast<HRESULT>(0x8010006B);
inline constexpr HRESULT SCARD_W_CHV_BLOCKED = static_cast<HRESULT>(0x8010006C);
inline constexpr HRESULT CRYPT_E_INVALID_INDEX = static_cast<HRESULT>(0x80091008);
