// Whether the signers of a message signed a given content: the check every road
// that adds to or joins an existing signature makes before it changes anything.
#include "crypto/validation/signers_cover.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "crypto/cms/digest.h"
#include "crypto/cms/signer_verify.h"
#include "crypto/validation/signer_cert.h"
#include "platform/sys/last_error.h"

namespace vardec::validation {

bool SignersCover(CCryptoContext& engine, const cms::SignedMessage& existing, cms::Bytes content) {
  OSSL_LIB_CTX* libctx = engine.FetchingContext();
  std::vector<std::pair<std::string, std::vector<BYTE>>> digests;  // by algorithm OID
  for (std::size_t i = 0; i < existing.SignerCount(); ++i) {
    const cms::SignerView& signer = *existing.Signer(i);
    if (signer.signedAttrs.empty()) {
      LONG number = 0;
      const CertContextRef cert = FindSignerCert(engine, existing, static_cast<int>(i), &number);
      const bool verified = cert && libctx != nullptr &&
                            cms::VerifySigner(existing, i, cert->x509(), content, libctx);
      // The answer is the caller's refusal, not the platform's account of the failed check.
      SetLastError(0);
      if (!verified) return false;
      continue;
    }
    auto digest = std::ranges::find(digests, signer.digestOid,
                                    [](const auto& d) -> const std::string& { return d.first; });
    if (digest == digests.end()) {
      std::vector<BYTE> value;
      if (!cms::DigestByOid(libctx, signer.digestOid, content, &value)) return false;
      digest = digests.emplace(digests.end(), signer.digestOid, std::move(value));
    }
    if (cms::CheckMessageDigest(signer, digest->second) != cms::MessageDigestCheck::kMatches) {
      return false;
    }
  }
  return true;
}

}  // namespace vardec::validation
