// One unsigned attribute put into signer i of a signed message, after its others or in place of
// one, through the signed-message layer's edits: the signer's other attributes keep their
// encoded order and every other byte stays.
#pragma once

#include <span>
#include <vector>

#include "platform/win_types.h"

namespace vardec::cades {

// AppendAttribute: *message with Attribute { oid, SET { value } } after signer i's unsigned
// attributes. 0; 31 when it cannot be encoded; 23 when the message cannot be read, has no
// signer i or the edit is refused (*message then unchanged).
LONG AppendAttribute(std::vector<BYTE>* message, DWORD i, const char* oid,
                     std::span<const BYTE> value);

// ReplaceAttribute: *message with signer i's unsigned attribute number `index` replaced in its
// place by Attribute { oid, SET { value } }. Errors as AppendAttribute; 23 also when the signer
// has no attribute `index`.
LONG ReplaceAttribute(std::vector<BYTE>* message, DWORD i, DWORD index, const char* oid,
                      std::span<const BYTE> value);

}  // namespace vardec::cades
