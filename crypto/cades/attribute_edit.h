// One unsigned attribute put into signer i of a signed message through the signed-message
// layer's edits: the signer's own attributes keep their encoded order and every other byte stays.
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

}  // namespace vardec::cades
