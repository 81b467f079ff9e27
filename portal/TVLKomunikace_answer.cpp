// The processing of the gateway's answer (status 200). Reading the answer document is not in
// place yet: until it is, every answer counts as one that cannot be read.
#include "portal/TVLKomunikace.h"
#include "portal/error_codes.h"

namespace tarvelo {

void TTVLKomunikace::ProcessAnswer(const std::string& /*page*/) {
  FResult = ERR_XML_PARSER;
  FErrorText = u"zpracování odpovědi není k dispozici";
}

}  // namespace tarvelo
