// Every header that uses the interface's enumerations compiles in one file: none of them keeps a
// copy of its own that could disagree (a second definition fails to compile), and the names the
// engine gives the roles are the same bits.
#include "crypto/certs/cert_roles.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/vd_enums.h"

namespace {

static_assert(kRoleSenderSignature == vdCertSenderSignature);
static_assert(kRoleSenderKeyExchange == vdCertSenderKeyExchange);
static_assert(kRoleReceiverKeyExchange == vdCertReceiverKeyExchange);
// The roles whose certificate must be linked to a private key: 1, 2 and 16.
static_assert(kRolesNeedingKey == 0x13);

}  // namespace
