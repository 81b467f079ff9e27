// The OpenSSL library context of platform/crypt: the crypto module's own context, handed down by
// its engine, so certificates, CRLs, keys and chains are parsed and checked with the module's
// providers and never in OpenSSL's default context.
#pragma once

#include "platform/crypt/ossl_ptr.h"

namespace platform::crypt {

// UseLibraryContext: makes `ctx` the context LibraryContext() gives until
// StopUsingLibraryContext(ctx); of several contexts in use the latest wins. The caller keeps
// ownership and must stop using the context before it frees it. Null is ignored.
void UseLibraryContext(OSSL_LIB_CTX* ctx);

// StopUsingLibraryContext: withdraws `ctx` (given earlier to UseLibraryContext); the context in
// use before it, if any, is used again. When its last use goes, what the platform keeps between
// calls that was parsed in it (the machine's anchors, the chain engine's trust store) is dropped
// and the legacy provider that LoadLegacyAlgorithms loaded into it is unloaded, so the caller may
// free it.
void StopUsingLibraryContext(OSSL_LIB_CTX* ctx);

// LoadLegacyAlgorithms: loads OpenSSL's legacy provider (RC2, RC4, DES, MD4 ...) into `ctx`, a
// context in use, the first time an operation asks for an algorithm only it has: a process that
// never does so never maps it. True when it is loaded (now or earlier); false for null (OpenSSL's
// default context is never changed), a context not in use, or when it cannot be loaded.
bool LoadLegacyAlgorithms(OSSL_LIB_CTX* ctx);

// FetchDigestAlgorithm: the digest `name` (an OpenSSL name or a dotted OID) in `ctx`; when the
// context lacks it, asked for once more after LoadLegacyAlgorithms (MD4). Null when neither
// has it, with OpenSSL's error queue left clear of the first miss.
EvpMdPtr FetchDigestAlgorithm(OSSL_LIB_CTX* ctx, const char* name);

// LibraryContext: the context for every OpenSSL call that takes one; null (OpenSSL's default
// context) only when nobody has given one, as in the store tool and the platform's own tests.
OSSL_LIB_CTX* LibraryContext();

}  // namespace platform::crypt
