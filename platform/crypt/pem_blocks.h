// The PEM armour of certificate files: the DER inside each "-----BEGIN <label>-----" block, as
// the import tool and the machine's trust bundle give them.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "platform/win_types.h"

namespace platform::crypt {

// ForEachPemBlock: calls `block` with the label and the decoded bytes of every PEM block in
// `text`, in order; text around and between blocks is skipped. Returns how many blocks were
// read; a block whose Base64 is damaged ends the walk.
int ForEachPemBlock(std::span<const BYTE> text,
                    const std::function<void(std::string_view label, std::span<const BYTE> der)>&
                        block);

// IsCertificateLabel / IsCrlLabel: the labels RFC 7468 gives certificates ("CERTIFICATE", and
// the older "X509 CERTIFICATE") and CRLs ("X509 CRL").
bool IsCertificateLabel(std::string_view label);
bool IsCrlLabel(std::string_view label);

}  // namespace platform::crypt
