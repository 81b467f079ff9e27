// The table of system message texts.
#include "platform/sys/system_message.h"

#include <cstdio>

#include "platform/win_error.h"

namespace platform {
namespace {

struct SystemMessage {
  DWORD code;
  const char* text;
};

// Code: a Win32 code or an HRESULT as the DWORD the last error carries.
constexpr DWORD Code(HRESULT code) { return static_cast<DWORD>(code); }

// The codes the platform layer sets, with the texts the platform's message table gives them.
constexpr SystemMessage kSystemMessages[] = {
    {Code(ERROR_SUCCESS), "The operation completed successfully."},
    {Code(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
    {Code(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified."},
    {Code(ERROR_ACCESS_DENIED), "Access is denied."},
    {Code(ERROR_INVALID_HANDLE), "The handle is invalid."},
    {Code(ERROR_NOT_ENOUGH_MEMORY),
     "Not enough memory resources are available to process this command."},
    {Code(ERROR_OUTOFMEMORY),
     "Not enough memory resources are available to complete this operation."},
    {Code(ERROR_WRITE_PROTECT), "The media is write protected."},
    {Code(ERROR_WRITE_FAULT), "The system cannot write to the specified device."},
    {Code(ERROR_READ_FAULT), "The system cannot read from the specified device."},
    {Code(ERROR_GEN_FAILURE), "A device attached to the system is not functioning."},
    {Code(ERROR_SHARING_VIOLATION),
     "The process cannot access the file because it is being used by another process."},
    {Code(ERROR_HANDLE_EOF), "Reached the end of the file."},
    {Code(ERROR_FILE_EXISTS), "The file exists."},
    {Code(ERROR_INVALID_PASSWORD), "The specified network password is not correct."},
    {Code(ERROR_INVALID_PARAMETER), "The parameter is incorrect."},
    {Code(ERROR_DISK_FULL), "There is not enough space on the disk."},
    {Code(ERROR_INSUFFICIENT_BUFFER), "The data area passed to a system call is too small."},
    {Code(ERROR_INVALID_NAME),
     "The filename, directory name, or volume label syntax is incorrect."},
    {Code(ERROR_MOD_NOT_FOUND), "The specified module could not be found."},
    {Code(ERROR_PROC_NOT_FOUND), "The specified procedure could not be found."},
    {Code(ERROR_BAD_PATHNAME), "The specified path is invalid."},
    {Code(ERROR_ALREADY_EXISTS), "Cannot create a file when that file already exists."},
    {Code(ERROR_FILENAME_EXCED_RANGE), "The filename or extension is too long."},
    {Code(ERROR_MORE_DATA), "More data is available."},
    {Code(ERROR_NO_MORE_ITEMS), "No more data is available."},
    {Code(ERROR_NOACCESS), "Invalid access to memory location."},
    {Code(ERROR_INVALID_FLAGS), "Invalid flags."},
    {Code(ERROR_BADDB), "The configuration registry database is corrupt."},
    {Code(ERROR_BADKEY), "The configuration registry key is invalid."},
    {Code(ERROR_CANTOPEN), "The configuration registry key could not be opened."},
    {Code(ERROR_CANTREAD), "The configuration registry key could not be read."},
    {Code(ERROR_CANTWRITE), "The configuration registry key could not be written."},
    {Code(ERROR_REGISTRY_CORRUPT), "The registry is corrupted."},
    {Code(ERROR_KEY_DELETED),
     "Illegal operation attempted on a registry key that has been marked for deletion."},
    {Code(ERROR_NO_UNICODE_TRANSLATION),
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {Code(ERROR_CANCELLED), "The operation was canceled by the user."},
    {Code(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION),
     "This operation requires an interactive window station."},
    {Code(ERROR_RESOURCE_NAME_NOT_FOUND),
     "The specified resource name cannot be found in the image file."},
    {Code(ERROR_CANT_RESOLVE_FILENAME), "The name of the file cannot be resolved by the system."},
    {Code(E_OUTOFMEMORY), "Not enough memory resources are available to complete this operation."},
    {Code(E_INVALIDARG), "The parameter is incorrect."},
    {Code(NTE_BAD_KEY), "Bad Key."},
    {Code(NTE_BAD_DATA), "Bad Data."},
    {Code(NTE_BAD_SIGNATURE), "Invalid Signature."},
    {Code(NTE_PERM), "Access denied."},
    {Code(NTE_BAD_PUBLIC_KEY), "The public key is not valid."},
    {Code(NTE_BAD_KEYSET), "Keyset does not exist"},
    {Code(NTE_SILENT_CONTEXT),
     "Provider could not perform the action since the context was acquired as silent."},
    {Code(CRYPT_E_NOT_FOUND), "Cannot find object or property."},
    {Code(CRYPT_E_EXISTS), "The object or property already exists."},
    {Code(CRYPT_E_NO_KEY_PROPERTY), "Cannot find the certificate and private key for decryption."},
    {Code(SCARD_W_CANCELLED_BY_USER), "The action was cancelled by the user."},
};

// IsHresult: codes with the severity bit are written in hexadecimal, as they are known.
bool IsHresult(DWORD code) { return (code & 0x80000000u) != 0; }

std::string CodeText(DWORD code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, IsHresult(code) ? "0x%08X" : "%u", static_cast<unsigned>(code));
  return buf;
}

}  // namespace

std::string SystemMessageText(DWORD code) {
  for (const SystemMessage& m : kSystemMessages) {
    if (m.code == code) return m.text;
  }
  return "Unknown error " + CodeText(code) + ".";
}

std::string SystemErrorLine(DWORD code) {
  return SystemMessageText(code) + " (error " + CodeText(code) + ")";
}

}  // namespace platform
