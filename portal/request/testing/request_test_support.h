// What the request tests share: a dialog filled as RunOperation fills it for each kind of
// call, run hidden on the std-only loop with a manual clock, and access to the crypto module's
// test double.
#pragma once

#include <string>
#include <string_view>

#include "portal/exchange/TVLDLLForm.h"

namespace tarvelo::testing {

// CallKind: the operations of RunOperation.
enum class CallKind { kRun, kSmsRun, kSmsAuth, kMailbox };

// CallInputs: the caller's values of one call.
struct CallInputs {
  CallKind kind = CallKind::kRun;
  std::u16string zp = u"PILOT";
  std::u16string service = u"VYU";
  std::u16string data_in;  // paths or identifiers joined by "|"
  std::u16string operation;
  std::u16string login;
  std::u16string password;
  std::u16string sms_code;
};

// Fill: `form` as RunOperation fills it for `inputs`, hidden, the software description
// "Test"/"1.0"/"Tester"/"000" unless changed afterwards.
void Fill(const CallInputs& inputs, TfrmTVLDLL& form);

// RunHidden: shows `form` modally on a std-only loop with a manual clock (no display, no real
// waiting) and returns when it has closed.
void RunHidden(TfrmTVLDLL& form);

// WentToTheWorker: whether a hidden run got as far as the worker: its fallback timer found no
// report of a started thread (-1020) or the worker's own exchange with the unreachable gateway
// ended first (-1011); which comes first depends on the machine's load.
bool WentToTheWorker(const TfrmTVLDLL& form);

// PreparationWarnings: the internal warnings of the run without the line end the worker's own
// (empty) warning adds when its report comes first.
std::u16string PreparationWarnings(const TfrmTVLDLL& form);

// DataSpan: the `Data` element of a request document ("<Data" to "</Data>"), empty when absent.
std::string_view DataSpan(std::string_view request);

// MaskStamp: `request` with the login statement's time stamp replaced by
// "DD.MM.YYYY HH:NN:SS"; unchanged (and *ok false) when the stamp is missing or malformed.
std::string MaskStamp(std::string request, bool* ok);

// The crypto module's test double of `layout`, loaded by the test process (it is the one
// CoCreateInstance loads once registered).
struct PalvexDouble {
  static bool Register(int layout);
  static std::string SignLog(int layout);
  static std::string LastMessage(int layout);
  static void Reset(int layout);
};

}  // namespace tarvelo::testing
