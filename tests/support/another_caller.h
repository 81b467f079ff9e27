// Another caller of a module while a slow call holds it: how long its call waits, so that tests
// of a deadline can show the slow call keeps no one else out for longer.
#pragma once

#include <chrono>

#include "platform/com/bstr.h"

namespace testing_support {

// AnotherCall: what the other caller met: EncodeW's number, its text and how long it took.
struct AnotherCall {
  LONG result = -1;
  platform::Bstr encoded;
  std::chrono::steady_clock::duration took{};
};

// EncodeAsAnotherCaller: the module's EncodeW (`encode`) of a short text on this thread, timed.
inline AnotherCall EncodeAsAnotherCaller(LONG (*encode)(BSTR, BSTR*)) {
  AnotherCall call;
  const auto started = std::chrono::steady_clock::now();
  const platform::Bstr text = platform::Bstr::from_utf8("jiný volající");
  call.result = encode(text.get(), call.encoded.out());
  call.took = std::chrono::steady_clock::now() - started;
  return call;
}

}  // namespace testing_support
