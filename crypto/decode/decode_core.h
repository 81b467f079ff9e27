// The decode core's dispatch tables: one handler per operation (the VdAction mask AND the
// operation mask) and one per signer information query (the query bits). Decoding, verifying,
// decrypting, the queries and the message type are the decode side's own entries; attaching,
// detaching and checking time-stamp tokens are added by their sides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/cms/signer_verify.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/handler_registry.h"
#include "platform/com/bstr.h"

namespace vardec::cms {
class SignedMessage;
struct SignerView;
}  // namespace vardec::cms

namespace vardec {

// DecodeStep: what the handler of a decode operation works with, after the input was read.
struct DecodeStep {
  DWORD flags = 0;
  // The input's bytes (the message); the handler may take them.
  CDataBlob* blob = nullptr;
  // The input file, when the handler reads it itself (a decryption of a DER file, streamed);
  // the blob is then left empty.
  std::u16string_view input_file;
  BSTR destination = nullptr;
  LONG index = 0;
  BSTR* text_result = nullptr;   // may be null
  INT* number_result = nullptr;  // may be null
  // Additional information for the error record.
  LONG info = 0;
  // Whether a failure still belongs to no signer (VerifySignedMessage clears it).
  bool early = false;
  // Set by a handler whose lastMessage is a file result (written out with vdFile).
  bool file_result = false;
  // Digests of detached data computed while it was read into lastMessage.
  std::vector<cms::ContentDigest> content_digests;

  // PutText: `text` as a new BSTR in the text result, when the caller asked for one.
  void PutText(std::u16string_view text) const {
    if (text_result != nullptr) {
      *text_result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
  }
  // PutAsciiText: the same for ASCII text (OIDs, hex, Base64).
  void PutAsciiText(std::string_view text) const {
    PutText(std::u16string(text.begin(), text.end()));
  }
};

// DecodeHandler: does the operation. 0 or a message number.
using DecodeHandler = LONG (*)(CCryptoContext& engine, DecodeStep& step);
// DecodeHandlers: the table, keyed by flags AND the operation mask; an operation without an
// entry is 6.
HandlerRegistry<DecodeHandler>& DecodeHandlers();

// SignerQuery: answers one information query about a signed message; `signer` is the SignerInfo
// at the step's index, or null when there is none.
using SignerQuery = LONG (*)(CCryptoContext& engine, DecodeStep& step,
                             const cms::SignedMessage& message, const cms::SignerView* signer);
// SignerQueries: the table of queries, keyed by the query bits (0: the content itself).
HandlerRegistry<SignerQuery>& SignerQueries();

}  // namespace vardec

namespace vardec::decode {

// RunDecodeOperation: the decode-side operation that the VdAction mask `flags` names, on
// `input` (text, or a file path with vdFromFile), with a destination folder or file, a
// second input (detached data), a signer index and the text and number results (either may
// be null). The message number, also left in lastError.
LONG RunDecodeOperation(CCryptoContext& engine, BSTR input, DWORD flags, BSTR destination,
                        BSTR second_input, LONG index, BSTR* text_result, INT* number_result);

}  // namespace vardec::decode
