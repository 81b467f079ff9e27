// The create core's result forms and the confirmation dialog, checked through the scripted
// responder.
#include <gtest/gtest.h>

#include "crypto/create/create_sign_test_util.h"
#include "crypto/create/vd_action.h"

namespace create_sign_test {
namespace {

using CoreTest = EngineTest;

}  // namespace
}  // namespace create_sign_test
