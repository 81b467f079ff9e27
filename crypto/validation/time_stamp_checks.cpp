// The one set of time-stamp checks that the face installs for signature verification.
#include "crypto/validation/time_stamp_checks.h"

namespace vardec::validation {

TimeStampChecks& InstalledTimeStampChecks() {
  static TimeStampChecks checks;
  return checks;
}

}  // namespace vardec::validation
