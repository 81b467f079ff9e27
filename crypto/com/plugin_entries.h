// The plug-in entry points of the crypto module, declared from their list: a host loads the
// module, calls them by name with Windows-1250 texts, and each working one sets a few settings of
// the one engine and runs one engine operation, as a COM or exported-function caller would.
#pragma once

#include "platform/win_types.h"

// elo_initialize: 1. elo_msign_begin, elo_msign_querycfg (the same function) and elo_msign_end:
// 0x80000000. None of them touches the engine.
// elo_sign: signs each file of `files` ("|" between them) into the DER signature file of the
// same place in `signature_files`, adding to a signature file that exists; 1 when that succeeded,
// else 0 with the reason in the engine's last error.
// elo_sign_batch: as elo_sign for the files of a list file, each signed into its name followed
// by ".esg"; 0 or the message number (14, the engine's last error untouched, when the list
// cannot be read).
// elo_verify: verifies the DER detached signature file over `files` with the certificate
// chains, showing the results list; 0 or the message number.
// elo_attach_signatures / elo_detach_signatures: the data joined into the signature file, or
// taken out of the signed file beside a signature file; 1 when that succeeded, else 0.
// Settings they make stay in force for every later caller.
extern "C" {
#define VD_PLUGIN(name, params) __attribute__((visibility("default"))) LONG WINAPI name params;
#include "crypto/com/plugin_entries.inc"
#undef VD_PLUGIN
}
