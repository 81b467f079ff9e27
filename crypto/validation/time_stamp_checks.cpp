// The one set of time-stamp checks that the face installs for signature verification.
#include "crypto/decode/time_stamp_checks.h"

namespace vardec::decode {

TimeStampChecks& InstalledTimeStampChecks() {
  static TimeStampChecks checks;
  return checks;
}

}  // namespace vardec::decode
