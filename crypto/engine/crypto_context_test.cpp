// The engine object: its state after construction, the members that report fixed facts, the
// release members, and the registry-backed time-stamping settings.
#include "crypto/engine/crypto_context.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <regex>
#include <string>

#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/cert_from_x509.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "tests/support/scoped_user_state.h"

namespace {

// Each test holds a testing_support::ScopedUserState for its whole run. The time-stamping test
// writes HKEY_CURRENT_USER values while it is in place.
class EngineTest : public testing::Test {
 protected:
  testing_support::ScopedUserState state_;
};

// A filled slot: a certificate, validation data, attributes, time stamps and an error record.
void Fill(CSignatureSlot& slot) {
  // Fill sets a nonzero hash number and every other field that IsEmpty checks, except
  // signatureTimeStamp, which stays default. The certificates come from blank X509 objects; all
  // that matters is that they are non-null.
  slot.hashAlgorithm = 6;
  slot.signingCert = CertContextFromX509(X509_new());
  // The validation store gets one certificate, so a store that was emptied but kept can be told
  // apart from one that is still filled.
  slot.validationStore = std::make_shared<CertStore>();
  slot.validationStore->AddCertificateContext(CertContextFromX509(X509_new()),
                                              platform::crypt::AddDisposition::kAlways);
  slot.authAttributes = std::vector<AuthAttribute>{{"1.2.840.113549.1.9.3", {{0x06, 0x00}}}};
  // The default OwnedTimeStamp holds nothing, but it makes archivalTimeStamps non-empty, so
  // Release has to clear the vector.
  slot.archivalTimeStamps.emplace_back();
  slot.currentArchival = 0;
  slot.signatureError = std::make_unique<CLastError>();
  slot.signatureError->Set(1014, 0);
}

// IsEmpty matches what CSignatureSlot::Release leaves behind. The validation store may still
// exist, but only with no certificates and no CRLs.
bool IsEmpty(const CSignatureSlot& slot) {
  return slot.hashAlgorithm == 0 && !slot.signingCert && !slot.authAttributes &&
         !slot.signatureTimeStamp && slot.archivalTimeStamps.empty() &&
         slot.currentArchival == 0 && !slot.signatureError &&
         (!slot.validationStore || (slot.validationStore->Certificates().empty() &&
                                    slot.validationStore->Crls().empty()));
}

// A -1 in bundleHeaderEnd and lastMessageIsText means no cached facts about a message. The
// validation and operation times must be equal and set, not left at zero.
TEST_F(EngineTest, StateAfterConstruction) {
  CCryptoContext e;
  EXPECT_EQ(e.signatureSlots.size(), 1u);
  EXPECT_EQ(e.receiverCerts.size(), 1u);
  EXPECT_EQ(e.currentSlot, 0);
  EXPECT_EQ(e.currentReceiver, 0);
  EXPECT_FALSE(e.lastMessage);
  EXPECT_EQ(e.lastMessageLength, 0u);
  EXPECT_EQ(e.bundleHeaderEnd, -1);
  EXPECT_EQ(e.lastMessageIsText, -1);
  EXPECT_EQ(e.LastErrorNumber(), 0);
  EXPECT_TRUE(e.verifyProv);  // the default provider is always there
  EXPECT_FALSE(e.responder);
  EXPECT_EQ(e.validationTime.dwLowDateTime, e.operationTime.dwLowDateTime);
  EXPECT_EQ(e.validationTime.dwHighDateTime, e.operationTime.dwHighDateTime);
  EXPECT_NE(e.validationTime.dwHighDateTime, 0u);
}

// platform::crypt::LibraryContext() must report the context of the latest engine still alive.
// `before` records whatever engine existed already, and the context must return to it once every
// engine made here has ended.
TEST_F(EngineTest, LendsItsLibraryContextToThePlatformWhileItLives) {
  using platform::crypt::LibraryContext;
  OSSL_LIB_CTX* const before = LibraryContext();  // the process-wide engine's, if one was made
  auto first = std::make_unique<CCryptoContext>();
  ASSERT_NE(first->LibraryContextWithLegacy(), nullptr);
  EXPECT_EQ(LibraryContext(), first->LibraryContextWithLegacy());
  // The legacy ciphers come from the module's context, not from OpenSSL's default one.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  EXPECT_TRUE(platform::crypt::EvpCipherPtr(
      EVP_CIPHER_fetch(first->LibraryContextWithLegacy(), "RC4", nullptr)));
  {
    // The latest engine's context is used; when it goes, the earlier one is used again.
    CCryptoContext second;
    EXPECT_EQ(LibraryContext(), second.LibraryContextWithLegacy());
  }
  EXPECT_EQ(LibraryContext(), first->LibraryContextWithLegacy());
  // Engines that end out of order never leave a freed context in use.
  auto third = std::make_unique<CCryptoContext>();
  // `third` was made while `first` still lived. Destroying `first` now must not move
  // LibraryContext away from `third` to a context that has just been freed.
  first.reset();
  EXPECT_EQ(LibraryContext(), third->LibraryContextWithLegacy());
  third.reset();
  EXPECT_EQ(LibraryContext(), before);
  // Clears the thread's OpenSSL error queue, so entries these calls may leave behind do not reach
  // later tests.
  ERR_clear_error();
}

// An engine starts without OpenSSL's legacy provider; the first operation that asks for one of
// its algorithms loads it into that engine's context: an MD4 hash, or the context handed to
// OpenSSL's own algorithm choice (enveloped data). A modern hash does not.
TEST_F(EngineTest, LoadsTheLegacyProviderWhenAnOperationFirstAsksForIt) {
  // Each row pairs a label with an action run on a fresh engine, and says whether that action
  // should load legacy into the engine's context.
  struct Row {
    const char* what;
    void (*ask)(CCryptoContext&);
    bool loads;
  };
  const Row kRows[] = {
      {"a SHA-256 hash", [](CCryptoContext&) { EXPECT_EQ(CCryptHash().BeginByNumber(6), 0u); },
       false},
      {"an MD4 hash", [](CCryptoContext&) { EXPECT_EQ(CCryptHash().BeginByNumber(2), 0u); },
       true},
      {"the context for enveloped data",
       [](CCryptoContext& e) {
         // The call to LibraryContextWithLegacy itself loads the provider. After it, fetching the
         // RC2-40-CBC cipher succeeds.
         EXPECT_TRUE(platform::crypt::EvpCipherPtr(
             EVP_CIPHER_fetch(e.LibraryContextWithLegacy(), "RC2-40-CBC", nullptr)));
       },
       true},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    CCryptoContext e;  // the latest engine: the context CCryptHash uses
    // The context is read straight from verifyProv, as FetchingContext does. Checking this way
    // never loads legacy, whereas calling LibraryContextWithLegacy would.
    OSSL_LIB_CTX* const ctx = e.verifyProv->libctx();
    EXPECT_EQ(OSSL_PROVIDER_available(ctx, "legacy"), 0);
    row.ask(e);
    EXPECT_EQ(OSSL_PROVIDER_available(ctx, "legacy"), row.loads ? 1 : 0);
  }
  ERR_clear_error();
}

// The third format argument is empty, which is why each expected text ends in a space. The error
// record is preset before each call, so the test shows that a successful About clears lastError.
TEST_F(EngineTest, AboutIsInTheConfiguredLanguage) {
  CCryptoContext e;
  const std::pair<SHORT, const char16_t*> kRows[] = {
      {0, u"Vardec verze 5.2 "}, {1, u"Vardec verzia 5.2 "}, {2, u"Vardec version 5.2 "}};
  for (const auto& [language, want] : kRows) {
    SCOPED_TRACE(language);
    e.SetCfgLanguageNumber(language);
    e.lastError.Set(13, 1);
    std::u16string text;
    EXPECT_EQ(e.About(&text), 0);
    EXPECT_EQ(text, want);
    EXPECT_EQ(e.LastErrorNumber(), 0);
  }
}

// The preset error record shows that these four getters clear lastError on success. They report
// version 5.2 and the code pages 1250 (ANSI) and 852 (OEM).
TEST_F(EngineTest, FixedFacts) {
  CCryptoContext e;
  SHORT major = 0, minor = 0;
  LONG ansi = 0, oem = 0;
  e.lastError.Set(13, 1);
  EXPECT_EQ(e.VersionMajor(&major), 0);
  EXPECT_EQ(e.VersionMinor(&minor), 0);
  EXPECT_EQ(e.SystemAnsiCodePageId(&ansi), 0);
  EXPECT_EQ(e.SystemOemCodePageId(&oem), 0);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 2);
  EXPECT_EQ(ansi, 1250);
  EXPECT_EQ(oem, 852);
  EXPECT_EQ(e.LastErrorNumber(), 0);
}

// Only vdRegLower gives lower case; 0, 1, 7 and -1 all give upper case. Each GUID from the same
// engine must differ from the one before it.
TEST_F(EngineTest, CreateGuidForms) {
  CCryptoContext e;
  const std::regex kUpper("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  const std::regex kLower("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  const std::pair<LONG, bool> kForms[] = {{0, false}, {1, false}, {7, false}, {-1, false},
                                          {vdRegLower, true}};
  std::u16string previous;
  for (const auto& [form, lower] : kForms) {
    SCOPED_TRACE(form);
    std::u16string guid;
    ASSERT_EQ(e.CreateGuid(form, &guid), 0);
    const std::string text = platform::text::Utf16ToUtf8(guid);
    ASSERT_EQ(text.size(), 36u);
    EXPECT_TRUE(std::regex_match(text, lower ? kLower : kUpper)) << text;
    EXPECT_NE(guid, previous);
    previous = guid;
  }
}

// Setting the numbers 3 and 2 grows the vectors to three slots and two receiver entries. The
// indexes are set after filling. Releasing must empty every element while keeping the sizes, both
// indexes and the slot's validation-store object.
TEST_F(EngineTest, ReleaseAllLastCertsKeepsCountsAndIndexes) {
  CCryptoContext e;
  ASSERT_EQ(e.SetCfgCertSenderSignatureNumber(3), 0);
  ASSERT_EQ(e.SetCfgCertReceiverKeyExchangeNumber(2), 0);
  for (auto& slot : e.signatureSlots) Fill(slot);
  e.senderKeyExchangeCert = CertContextFromX509(X509_new());
  e.receiverCerts[0] = CertContextFromX509(X509_new());
  e.receiverCerts[1] = CertContextFromX509(X509_new());
  ASSERT_EQ(e.SetCfgCertSenderSignatureIdx(2), 0);
  ASSERT_EQ(e.SetCfgCertReceiverKeyExchangeIdx(1), 0);
  // The raw pointer is captured so the test can check that the same store object is kept after the
  // release.
  auto* store = e.signatureSlots[0].validationStore.get();
  e.lastError.Set(13, 1);
  EXPECT_EQ(e.ReleaseAllLastCerts(), 0);
  EXPECT_EQ(e.LastErrorNumber(), 0);
  ASSERT_EQ(e.signatureSlots.size(), 3u);
  for (const auto& slot : e.signatureSlots) EXPECT_TRUE(IsEmpty(slot));
  EXPECT_EQ(e.signatureSlots[0].validationStore.get(), store);  // emptied, kept for reuse
  EXPECT_FALSE(e.senderKeyExchangeCert);
  ASSERT_EQ(e.receiverCerts.size(), 2u);
  EXPECT_FALSE(e.receiverCerts[0]);
  EXPECT_FALSE(e.receiverCerts[1]);
  EXPECT_EQ(e.currentSlot, 2);
  EXPECT_EQ(e.currentReceiver, 1);
}

// Every case starts on a fresh engine with two filled slots and two receivers, with index 1
// current for both. Elements at index 0 are never touched by any mask.
TEST_F(EngineTest, ReleaseLastCertByRole) {
  struct Case {
    LONG mask;
    bool current_slot_empty, other_slot_empty, sender_key_exchange_gone, current_receiver_gone,
        other_receiver_gone;
  };
  const Case kCases[] = {
      {0, false, false, false, false, false},   // nothing
      {1, true, false, false, false, false},    // the current slot only
      {2, false, false, true, false, false},    // the sender key-exchange certificate
      {4, false, false, false, true, false},    // the current receiver only
      {7, true, false, true, true, false},      // all three roles, current elements only
      {8 | 16, false, false, false, false, false},  // other bits are ignored
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mask);
    CCryptoContext e;
    e.SetCfgCertSenderSignatureNumber(2);
    e.SetCfgCertReceiverKeyExchangeNumber(2);
    Fill(e.signatureSlots[0]);
    Fill(e.signatureSlots[1]);
    e.senderKeyExchangeCert = CertContextFromX509(X509_new());
    e.receiverCerts[0] = CertContextFromX509(X509_new());
    e.receiverCerts[1] = CertContextFromX509(X509_new());
    e.SetCfgCertSenderSignatureIdx(1);
    e.SetCfgCertReceiverKeyExchangeIdx(1);
    EXPECT_EQ(e.ReleaseLastCert(c.mask), 0);
    EXPECT_EQ(IsEmpty(e.signatureSlots[1]), c.current_slot_empty);
    EXPECT_EQ(IsEmpty(e.signatureSlots[0]), c.other_slot_empty);
    EXPECT_EQ(!e.senderKeyExchangeCert, c.sender_key_exchange_gone);
    EXPECT_EQ(!e.receiverCerts[1], c.current_receiver_gone);
    EXPECT_EQ(!e.receiverCerts[0], c.other_receiver_gone);
  }
}

TEST_F(EngineTest, ReleaseLastCertsShrinks) {
  CCryptoContext e;
  e.SetCfgCertSenderSignatureNumber(3);
  e.SetCfgCertReceiverKeyExchangeNumber(3);
  e.SetCfgCertSenderSignatureIdx(2);
  e.SetCfgCertReceiverKeyExchangeIdx(2);
  Fill(e.signatureSlots[0]);
  e.receiverCerts[0] = CertContextFromX509(X509_new());
  // The roles cover slots and receivers but not the sender key-exchange certificate. With
  // `shrink`, both vectors drop to one element even though `first` is 2.
  e.ReleaseLastCerts(kRoleSenderSignature | kRoleReceiverKeyExchange, 2, -1, true);
  ASSERT_EQ(e.signatureSlots.size(), 1u);
  ASSERT_EQ(e.receiverCerts.size(), 1u);
  EXPECT_TRUE(IsEmpty(e.signatureSlots[0]));  // shrinking empties from index 0
  EXPECT_FALSE(e.receiverCerts[0]);
  EXPECT_EQ(e.currentSlot, 0);
  EXPECT_EQ(e.currentReceiver, 0);
}

// The buffer comes from std::malloc because FreeBytes frees lastMessage with std::free. Releasing
// again with no message still returns 0 and leaves no error.
TEST_F(EngineTest, ReleaseLastMessageTwice) {
  CCryptoContext e;
  e.lastMessage.reset(static_cast<BYTE*>(std::malloc(4)));
  e.lastMessageLength = 4;
  e.bundleHeaderEnd = 0;
  e.lastMessageIsText = 1;
  EXPECT_EQ(e.ReleaseLastMessage(), 0);
  EXPECT_FALSE(e.lastMessage);
  EXPECT_EQ(e.lastMessageLength, 0u);
  EXPECT_EQ(e.bundleHeaderEnd, -1);
  EXPECT_EQ(e.lastMessageIsText, -1);
  EXPECT_EQ(e.ReleaseLastMessage(), 0);
  EXPECT_EQ(e.LastErrorNumber(), 0);
}

// Each mask bit closes only its own store; the others stay open.
TEST_F(EngineTest, CloseStoresByMask) {
  CCryptoContext e;
  e.myStore = std::make_shared<CertStore>();
  e.addressBookStore = std::make_shared<CertStore>();
  e.memoryStore = std::make_shared<CertStore>();
  e.CloseStores(kCloseAddressBookStore);
  EXPECT_TRUE(e.myStore);
  EXPECT_FALSE(e.addressBookStore);
  EXPECT_TRUE(e.memoryStore);
  e.CloseStores(kCloseMyStore | kCloseMemoryStore);
  EXPECT_FALSE(e.myStore);
  EXPECT_FALSE(e.memoryStore);
}

// The byte count includes the terminating null: (size + 1) * sizeof(WCHAR). A failed ASSERT here
// returns from this helper only.
void SetUserText(const char16_t* key, const char16_t* name, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// With no registry value, the getter returns the built-in server. A value containing non-ASCII
// characters is read back intact. Because the values are read again on every get, changes made
// after construction are seen.
TEST_F(EngineTest, TimeStampingSettingsAreReadOnEveryGet) {
  CCryptoContext e;
  const char16_t* kKey = u"Software\\Trelvik\\Nodrim\\DefaultOptionsDlg";
  std::u16string server, policy;
  EXPECT_EQ(e.GetCfgTsaServer(&server), 0);
  EXPECT_EQ(server, u"https://" NODRIM_TSA_HOST "/cgi-bin/razitko.cgi");
  SetUserText(kKey, u"TsaServer", u"https://tsa.test.invalid/řízení");
  SetUserText(kKey, u"TsaPolicy", u"1.2.3.4.5");
  EXPECT_EQ(e.GetCfgTsaServer(&server), 0);
  EXPECT_EQ(server, u"https://tsa.test.invalid/řízení");
  EXPECT_EQ(e.GetCfgTsaPolicy(&policy), 0);
  EXPECT_EQ(policy, u"1.2.3.4.5");
  // The value is read into 512 bytes of ANSI text: 511 characters fit, 512 do not.
  SetUserText(kKey, u"TsaPolicy", std::u16string(511, u'1'));
  EXPECT_EQ(e.GetCfgTsaPolicy(&policy), 0);
  EXPECT_EQ(policy, std::u16string(511, u'1'));
  // A 512-character value does not fit in the 512-byte ANSI buffer together with its terminator.
  // The getter then falls back to the built-in policy and still returns 0.
  SetUserText(kKey, u"TsaPolicy", std::u16string(512, u'1'));
  EXPECT_EQ(e.GetCfgTsaPolicy(&policy), 0);
  EXPECT_EQ(policy, u"1.3.6.1.4.1.23624.1.1.50.3.0");
}

// vardec::Engine returns the same object on every call.
TEST_F(EngineTest, OneEnginePerProcess) {
  EXPECT_EQ(&vardec::Engine(), &vardec::Engine());
}

}  // namespace
