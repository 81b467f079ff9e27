// Attaching data to a detached signature and taking it out of a signed message: the decode
// core's handlers of vdSignatureDataAttach and vdSignatureDataDetach.
#pragma once

#include "crypto/decode/decode_core.h"

namespace vardec::attach {

// AttachDetachSignedData: `length` bytes of DER at `der` (a detached signature with
// vdSignatureDataAttach in `flags`, whose data is lastMessage; a signed message with
// vdSignatureDataDetach) given their data or rid of it, as text into *text_result, or with
// vdToFile into the files that *text_result names; `destination` is a detach's data folder or
// file list. CfgToFile's vdAddIntoPkcs7 merges the signatures into the existing output file.
// 0 (also when every signature was there already and nothing was written) or a number: 32,
// 1015, 39, 31, 2, 19, 20, and those of reading, Base64 and unpacking.
LONG AttachDetachSignedData(CCryptoContext& engine, const BYTE* der, DWORD length, DWORD flags,
                            BSTR destination, BSTR* text_result);

}  // namespace vardec::attach

namespace vardec {

// AttachDetachStep: the decode core's handler of both operations: AttachDetachSignedData with
// the step's input, flags, destination and text result.
LONG AttachDetachStep(CCryptoContext& engine, DecodeStep& step);

}  // namespace vardec
