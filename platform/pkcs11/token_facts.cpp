// A token provider's version and mechanisms, read without a login.
#include "platform/pkcs11/token_facts.h"

#include "platform/pkcs11/cryptoki.h"
#include "platform/pkcs11/module_answer.h"
#include "platform/pkcs11/token_provider.h"
#include "platform/pkcs11/token_session.h"
#include "platform/sys/last_error.h"

namespace platform::pkcs11 {
namespace {

// The names of the mechanisms a signing and decrypting provider is asked about most.
struct MechanismName {
  unsigned long type;
  const char* shortName;
  const char* longName;
};
constexpr MechanismName kMechanismNames[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, "RSA_PKCS_KEY_PAIR_GEN", "RSA key pair generation"},
    {CKM_RSA_PKCS, "RSA_PKCS", "RSA PKCS #1 v1.5"},
    {CKM_RSA_X_509, "RSA_X_509", "raw RSA"},
    {CKM_RSA_PKCS_OAEP, "RSA_PKCS_OAEP", "RSA OAEP"},
    {CKM_RSA_PKCS_PSS, "RSA_PKCS_PSS", "RSA PSS"},
    {CKM_SHA1_RSA_PKCS, "SHA1_RSA_PKCS", "RSA PKCS #1 v1.5 with SHA-1"},
    {CKM_SHA256_RSA_PKCS, "SHA256_RSA_PKCS", "RSA PKCS #1 v1.5 with SHA-256"},
    {CKM_SHA384_RSA_PKCS, "SHA384_RSA_PKCS", "RSA PKCS #1 v1.5 with SHA-384"},
    {CKM_SHA512_RSA_PKCS, "SHA512_RSA_PKCS", "RSA PKCS #1 v1.5 with SHA-512"},
    {CKM_SHA_1, "SHA_1", "SHA-1"},
    {CKM_SHA256, "SHA256", "SHA-256"},
    {CKM_SHA384, "SHA384", "SHA-384"},
    {CKM_SHA512, "SHA512", "SHA-512"},
    {CKM_EC_KEY_PAIR_GEN, "EC_KEY_PAIR_GEN", "EC key pair generation"},
    {CKM_ECDSA, "ECDSA", "ECDSA"},
    {CKM_AES_CBC, "AES_CBC", "AES in CBC mode"},
    {CKM_DES3_CBC, "DES3_CBC", "triple DES in CBC mode"},
};

// Describe: the mechanism `type` by name with its key lengths (a length beyond 32 bits, which
// some tokens give for "any", as 0); nullopt for a mechanism without a name here.
std::optional<TokenMechanism> Describe(unsigned long type, const ck_mechanism_info& info) {
  auto bits = [](unsigned long v) { return v > 0x7fffffffUL ? 0UL : v; };
  for (const MechanismName& n : kMechanismNames) {
    if (n.type == type)
      return TokenMechanism{n.shortName, n.longName, bits(info.min_key_size),
                            bits(info.max_key_size)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TokenProviderFacts> DescribeTokenProvider(std::string_view name) {
  const DWORD saved = GetLastError();
  Pkcs11ModuleRef module = LoadProviderModule(name);
  if (!module) {
    SetLastError(saved);
    return std::nullopt;
  }
  ck_function_list* f = module->functions();
  TokenProviderFacts facts;
  ck_info info{};
  if (f->C_GetInfo(&info) == CKR_OK) {
    facts.versionMajor = info.library_version.major;
    facts.versionMinor = info.library_version.minor;
  }
  // The session only finds the slot of the token; it stays without a login.
  if (TokenSessionRef session = TokenSession::Open(module, false)) {
    std::vector<ck_mechanism_type_t> types;
    const ck_slot_id_t slot = session->slot();
    if (ReadSized(
            [f, slot](ck_mechanism_type_t* list, unsigned long* count) {
              return f->C_GetMechanismList(slot, list, count);
            },
            kMaxListItems, &types) == CKR_OK) {
      for (ck_mechanism_type_t type : types) {
        ck_mechanism_info mechanism{};
        if (f->C_GetMechanismInfo(slot, type, &mechanism) != CKR_OK) continue;
        if (auto m = Describe(type, mechanism)) facts.mechanisms.push_back(*m);
      }
    }
  }
  SetLastError(saved);
  return facts;
}

}  // namespace platform::pkcs11
