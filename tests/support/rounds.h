// Rounds: how many rounds the property and crash tests run, short in an ordinary test run and long
// when NODRIM_LONG_TESTS asks for it.
#pragma once

namespace testing_support {

// Rounds: `ordinary`, or `long_run` when NODRIM_LONG_TESTS is set to anything but "" or "0". The
// seeds stay the same either way, so a long run starts with the rounds of the ordinary one.
int Rounds(int ordinary, int long_run);

}  // namespace testing_support
