// The create core's dispatch table: one handler per operation (the VdAction mask AND the
// operation mask), for one result of a create operation. Encoding, signing and encryption are
// the create side's own entries; the time-stamp side adds its flow under vdTimeStamp.
#pragma once

#include <memory>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/handler_registry.h"

class CSignedEncodeInfo;
class COutputFileList;

namespace vardec {

// CreateStep: what the handler of one result works with. The handler leaves the result (DER, or
// text with its terminating zero) in `result` and additional information for the error record
// in `info`.
struct CreateStep {
  DWORD flags = 0;
  LONG add_certs = 0;
  // The output files of a vdToFile operation (null otherwise), at the current result's path.
  COutputFileList* files = nullptr;
  // What the signatures are made with, built by the first signing result of the operation and
  // kept for the others.
  std::unique_ptr<CSignedEncodeInfo>* sign_info = nullptr;
  // The digest of the last message, computed while its files were read (empty: none).
  const std::vector<BYTE>* content_digest = nullptr;
  // The extra argument of the detached members (the time-stamp flow's data).
  BSTR data = nullptr;
  // Whether this is the operation's first result (the first of its files).
  bool first_result = true;
  std::vector<BYTE> result;
  // Set by a handler that wrote its result to the current output file itself.
  bool delivered = false;
  LONG info = 0;
};

// kLargestEncryptedInput: the most bytes encryption takes (OpenSSL's CMS counts in int); a
// larger input is refused with 40 before it is read.
inline constexpr DWORD kLargestEncryptedInput = 0x7FFFFFFF;

// CreateHandler: does one result of the operation. 0 or a message number.
using CreateHandler = LONG (*)(CCryptoContext& engine, CreateStep& step);

// CreateHandlers: the create core's table, keyed by the operation; an operation without an
// entry is 6.
HandlerRegistry<CreateHandler>& CreateHandlers();

}  // namespace vardec
