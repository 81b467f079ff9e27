// The plug-in entry points: the host's answers, and the five that set the engine's settings and
// run one engine operation, each behind the front-door lock.
#include "crypto/com/plugin_entries.h"

#include <new>

#include "crypto/com/batch_list.h"
#include "crypto/com/front_door.h"
#include "crypto/com/palvex_ops.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"

namespace {

// What the multi-signature calls answer, whatever the host passes.
constexpr LONG kMultiSignatureAnswer = static_cast<LONG>(0x80000000u);

// AnsiBstr: `text` converted from the ANSI code page; a null text gives a null BSTR.
platform::Bstr AnsiBstr(const char* text) {
  return text == nullptr ? platform::Bstr() : platform::Bstr::from_ansi(text);
}

// Behind: `work`'s message number, run behind the front door; what it throws is recorded as
// the engine's last error and becomes that number.
template <typename Work>
LONG Behind(Work&& work) noexcept {
  try {
    vardec::FrontDoor door;
    try {
      return work();
    } catch (const std::bad_alloc&) {
      return vardec::face::FailedByException(kMsgOutOfMemory);
    } catch (...) {
      return vardec::face::FailedByException(kMsgInternalError);
    }
  } catch (...) {
    return kMsgInternalError;  // the lock itself could not be taken
  }
}

// The host's sense of the calls that report success as 1 and failure as 0.
constexpr LONG kHostSucceeded = 1;
constexpr LONG kHostFailed = 0;

// OneForSuccess: a message number as the host's success or failure.
LONG OneForSuccess(LONG number) { return number == kMsgSuccess ? kHostSucceeded : kHostFailed; }

// SetSigningSettings: DER output added into an existing signature file, each file signed on its
// own, one signing certificate. Their results are not looked at.
void SetSigningSettings() {
  vardec::face::put_CfgToFile(vdFileDer | vdAddIntoPkcs7);
  vardec::face::put_CfgFileSeparator(vdSeparateFileProcessing);
  vardec::face::put_CfgCertSenderSignatureNumber(1);
}

LONG SignEach(BSTR files, BSTR signature_files) {
  SetSigningSettings();
  return vardec::face::SignFileToFileDetached(files, signature_files, vdAddCertSignature);
}

}  // namespace

extern "C" {

LONG WINAPI elo_initialize(const void*, const void*) {
  return Behind([] { return kHostSucceeded; });
}

LONG WINAPI elo_msign_begin(const void*) {
  return Behind([] { return kMultiSignatureAnswer; });
}

// The host asks for the configuration through the same function as for a beginning.
LONG WINAPI elo_msign_querycfg(const void*) __attribute__((alias("elo_msign_begin")));

LONG WINAPI elo_msign_end() {
  return Behind([] { return kMultiSignatureAnswer; });
}

LONG WINAPI elo_sign(const char* files, const char* signature_files) {
  return OneForSuccess(Behind([&] {
    platform::Bstr in = AnsiBstr(files);
    platform::Bstr out = AnsiBstr(signature_files);
    return SignEach(in.get(), out.get());
  }));
}

LONG WINAPI elo_sign_batch(const char* list_file, const void*) {
  return Behind([&] {
    vardec::BatchLists lists;
    // A list that cannot be read changes neither the settings nor the engine's last error.
    if (list_file == nullptr) return kMsgFileOpenFailed;
    const LONG read = vardec::ReadBatchList(list_file, &lists);
    if (read != 0) return read;
    platform::Bstr in(lists.inputs);
    platform::Bstr out(lists.outputs);
    return SignEach(in.get(), out.get());
  });
}

LONG WINAPI elo_verify(const char* files, const char* signature_file, const void*, const void*) {
  return Behind([&] {
    platform::Bstr data = AnsiBstr(files);
    platform::Bstr signature = AnsiBstr(signature_file);
    vardec::face::put_CfgToFile(vdFileDer);
    vardec::face::put_CfgVerify(vdVerifyCertChain | vdVerifySignatureDlg);
    // The signature file goes first to the engine, the data second.
    return vardec::face::VerifyFileFromFileDetached(signature.get(), data.get());
  });
}

LONG WINAPI elo_attach_signatures(const char* data_file, const char* signature_file,
                                  const char* output_file, const void*) {
  return OneForSuccess(Behind([&] {
    platform::Bstr data = AnsiBstr(data_file);
    platform::Bstr signature = AnsiBstr(signature_file);
    platform::Bstr output = AnsiBstr(output_file);
    vardec::face::put_CfgToFile(vdFileDer | vdAddIntoPkcs7);
    // The host names the data first; the engine takes the signature first.
    return vardec::face::SignedFileDataFileAttachToFile(signature.get(), data.get(), output.get());
  }));
}

LONG WINAPI elo_detach_signatures(const char* signed_file, const char* data_file,
                                  const char* signature_file, const void*) {
  return OneForSuccess(Behind([&] {
    platform::Bstr signed_data = AnsiBstr(signed_file);
    platform::Bstr data = AnsiBstr(data_file);
    platform::Bstr signature = AnsiBstr(signature_file);
    vardec::face::put_CfgToFile(vdFileDer | vdAddIntoPkcs7);
    return vardec::face::SignedFileDataFileDetachToFile(signed_data.get(), data.get(),
                                                        signature.get());
  }));
}

}  // extern "C"
