// Built by a test that expects the build to fail: crypto_certs does not link the create side, so
// none of its headers can be found.
#include "crypto/create/create_core.h"
