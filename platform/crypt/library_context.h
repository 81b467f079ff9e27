// The OpenSSL library context of platform/crypt: the crypto module's own context, handed down by
// its engine, so certificates, CRLs, keys and chains are parsed and checked with the module's
// providers and never in OpenSSL's default context.
#pragma once

typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;

namespace platform::crypt {

// UseLibraryContext: makes `ctx` the context LibraryContext() gives until
// StopUsingLibraryContext(ctx); of several contexts in use the latest wins. The caller keeps
// ownership and must stop using the context before it frees it. Null is ignored.
void UseLibraryContext(OSSL_LIB_CTX* ctx);

// StopUsingLibraryContext: withdraws `ctx` (given earlier to UseLibraryContext); the context in
// use before it, if any, is used again.
void StopUsingLibraryContext(OSSL_LIB_CTX* ctx);

// LibraryContext: the context for every OpenSSL call that takes one; null (OpenSSL's default
// context) only when nobody has given one, as in the store tool and the platform's own tests.
OSSL_LIB_CTX* LibraryContext();

}  // namespace platform::crypt
