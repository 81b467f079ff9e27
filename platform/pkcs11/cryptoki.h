// The PKCS#11 interface of token modules (the OASIS Cryptoki header as p11-kit ships it), in its
// GNU spelling, so that none of the compatibility macros (`value`, `count` ...) reach our code.
// Included only by the token layer's sources.
#pragma once

#ifndef CRYPTOKI_GNU
#define CRYPTOKI_GNU 1
#endif
#include <p11-kit/pkcs11.h>
