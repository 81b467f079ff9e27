// The portal calls the crypto module by vtable position: the newer layout's positions must be
// those of the module's own interface, counted from its member table.
#include "portal/crypto_binding/crypto_binding.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// EntryOffset: the byte offset of IPalvex entry `name` in a vtable of 4-byte entries (IUnknown's
// three and IDispatch's four come first), or -1.
constexpr int EntryOffset(std::string_view name) {
  int k = 0;
#define VD_ENTRY(kind, disp, entry, ...) \
  if (name == #entry) return (7 + k) * 4;  \
  ++k;
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY
  return -1;
}

TEST(CryptoBindingTest, NewerLayoutIsTheModulesOwnInterface) {
  const tarvelo::PalvexLayout* layout = tarvelo::FindPalvexLayout(50);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->typelib_major, kVardecLibMajor);
  EXPECT_LE(layout->typelib_min_minor, kVardecLibMinor);
  struct Row {
    std::string_view entry;
    int offset;
  } rows[] = {
      {"SignDetached", layout->sign_detached},
      {"VerifyDetached", layout->verify_detached},
      {"GetSignedMessageSenderSignatureCertSN",
       layout->get_signed_message_sender_signature_cert_sn},
      {"GetSignedMessageSenderSignatureCertIssuerStrX500",
       layout->get_signed_message_sender_signature_cert_issuer_str_x500},
      {"About", layout->about},
      {"get_LastErrorNumber", layout->get_last_error_number},
      {"get_LastErrorStr", layout->get_last_error_str},
      {"put_CfgSignatureHashAlgorithmNumber", layout->put_cfg_signature_hash_algorithm_number},
      {"put_CfgSigningCertificateHashAlgorithmNumber",
       layout->put_cfg_signing_certificate_hash_algorithm_number},
      {"put_CfgCodePageNumber", layout->put_cfg_code_page_number},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.entry));
    EXPECT_EQ(row.offset, EntryOffset(row.entry));
  }
}

}  // namespace
