// Fuzz target of the decode core: the input as message text through the decode operations
// (verification, the information queries, type and OID, decryption).
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"
#include "platform/sys/last_error.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::UsePrivateUserState();
  static CCryptoContext* engine = new CCryptoContext();  // one per process, as in the module
  static const DWORD kOperations[] = {
      vdSign,
      vdSign | vdDetached,
      vdSign | vdMessage | vdCertCount,
      vdSign | vdMessage | vdSenderSignatureCount,
      vdSign | vdMessage | vdSenderSignature,
      vdSign | vdMessage | vdSenderSignatureHashAlgorithm,
      vdSign | vdMessage | vdSenderSignatureCert,
      vdSign | vdMessage | vdSenderSignatureCertSN,
      vdSign | vdMessage | vdSenderSignatureCertIssuerCN,
      vdSign | vdMessage | vdSenderSignatureCertIssuerStrX500,
      vdMessage | vdMessageType,
      vdMessage | vdMessageOID,
      vdEncrypt,
  };
  const std::u16string text(data, data + size);
  platform::Bstr input(text), none(u""), detached(u"detached data");
  for (DWORD flags : kOperations) {
    BSTR out = nullptr;
    INT number = 0;
    SetLastError(0);
    vardec::decode::RunDecodeOperation(*engine, input.get(), flags, none.get(),
                                       (flags & vdDetached) != 0 ? detached.get() : none.get(),
                                       static_cast<LONG>(size % 3) - 1, &out, &number);
    SysFreeString(out);
  }
  return 0;
}
