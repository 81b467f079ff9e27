// How the engine reads a time-stamp token it meets inside a message (the time-stamp side
// registers the reader, so the engine never includes it) and the order of time stamps by
// generation time.
#pragma once

#include <memory>
#include <span>

#include "crypto/engine/engine_handles.h"
#include "crypto/engine/handler_registry.h"
#include "platform/win_types.h"

namespace vardec {

// TimeStampTokenReader: a new time-stamp object holding a copy of the token `der` in *out; 0 or
// the token decoder's message number (*out untouched).
using TimeStampTokenReader = LONG (*)(std::span<const BYTE> der,
                                      std::unique_ptr<TimeStampObject>* out);
// TimeStampTokenReaders: where the reader is registered, under kTimeStampTokenReaderKey.
HandlerRegistry<TimeStampTokenReader>& TimeStampTokenReaders();
inline constexpr DWORD kTimeStampTokenReaderKey = 1;

// ReadTimeStampToken: the registered reader's result; 6 when none is registered.
LONG ReadTimeStampToken(std::span<const BYTE> der, std::unique_ptr<TimeStampObject>* out);

}  // namespace vardec

// TimeStampBefore: whether `a` goes before `b` by generation time, a strict weak order: null
// objects first (two nulls equal), those without a readable time last (equal among themselves).
bool TimeStampBefore(const TimeStampObject* a, const TimeStampObject* b);
