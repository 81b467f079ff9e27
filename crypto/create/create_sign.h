// The create side's signing: a new signed message, signatures added into an existing one, the
// CAdES step that the time-stamp side registers, and whether an operation's output is DER.
#pragma once

#include <string>
#include <vector>

#include "crypto/create/byte_writer.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/handler_registry.h"
#include "crypto/engine/vd_action.h"

class COutputFileList;    // the output files (output_file_list.h)
class CSignedEncodeInfo;  // what the signatures are made with (signed_encode_info.h)

namespace vardec {

// CadesStep: adds the CAdES attributes that `cfg_sign` asks for to the DER message *message
// (replaced on success). 0 or a message number; *error_info for the error record.
using CadesStep = LONG (*)(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags,
                           LONG cfg_sign, LONG* error_info);
// CadesSteps: where the CAdES step is registered, under kCadesStepKey. Without one, a CfgSign that
// asks for CAdES attributes makes signing fail with 6.
HandlerRegistry<CadesStep>& CadesSteps();
// kCadesStepKey: the step that completes a signature the create side has made.
inline constexpr DWORD kCadesStepKey = vdSign;

// NeedsCadesStep: whether CfgSign asks for attributes that the CAdES step adds after signing.
bool NeedsCadesStep(const CCryptoContext& engine);

// StreamSignedMessage: the new DER signed message of `length` bytes signed with `info` handed to
// `writer` in pieces as it is encoded, the content straight from `data`; for results that no
// CAdES step changes. Every signature is made before the first byte goes out. 0 or a message
// number as EncodeSignedMessage's; 20 when the writer refuses.
LONG StreamSignedMessage(CCryptoContext& engine, const BYTE* data, DWORD length,
                         CSignedEncodeInfo& info, DWORD flags, const ByteWriter& writer);

// WantsDer: whether the result is DER: vdDer, or vdToFile while CfgToFile has vdFileDer.
bool WantsDer(const CCryptoContext& engine, DWORD flags);

// RefineSignNumber: the number a signing failure `number` gets from the platform's last error
// (a cancelled PIN prompt 12, a missing key 501 ...); `number` when the error says nothing more.
LONG RefineSignNumber(LONG number);

}  // namespace vardec

namespace vardec::create {

// Outputs are DER, or Base64 text with its terminating zero counted, as the flags ask.

// EncodeSignedMessage: a new signed message of the `length` bytes at `data` signed with `info`
// into *out (empty on entry, else 6), completed by the CAdES step when CfgSign asks for it. 0
// or a message number (*out empty); *error_info for the error record.
LONG EncodeSignedMessage(CCryptoContext& engine, const BYTE* data, DWORD length,
                         std::vector<BYTE>* out, CSignedEncodeInfo& info, DWORD flags,
                         LONG* error_info);
// AddIntoExistingPkcs7: the message in the current output file of `files`, DER or with
// `text_form` Base64 text, with `info`'s signatures added, in the file's form into *out; the
// file is read under the output's update (COutputFileList::ReadCurrent), so no other writer
// replaces it before *out does. 0; 14 (no file, or a link, FIFO or device there), 15, 29 (an
// empty file), 2, or AddSignaturesToMessage's numbers.
LONG AddIntoExistingPkcs7(CCryptoContext& engine, COutputFileList& files, std::vector<BYTE>* out,
                          CSignedEncodeInfo& info, DWORD flags, bool text_form,
                          LONG* error_info = nullptr);
// AddSignaturesToMessage: as AddIntoExistingPkcs7 with the file's `length` bytes at `file`. The
// new signatures must be over what the file holds (cms::AddSignersToMessage: 37, 24, 23); a DER
// file keeps what follows its message, a text with more than one message is 23. The new signers
// get the CAdES attributes CfgSign asks for (its numbers, *error_info for the error record), the
// file's own signers nothing.
LONG AddSignaturesToMessage(CCryptoContext& engine, const BYTE* file, DWORD length,
                            std::vector<BYTE>* out, CSignedEncodeInfo& info, DWORD flags,
                            bool text_form, LONG* error_info = nullptr);

}  // namespace vardec::create
