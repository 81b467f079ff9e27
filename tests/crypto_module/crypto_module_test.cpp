// The crypto module end to end: an outside client reaching it by vtable slot and by exported
// function, registration in a redirected registry, creation by ProgID, late binding, and the
// module's dynamic symbols.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/com/ipalvex.h"
#include "platform/com/runtime.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/sys/file_version.h"
#include "platform/sys/user_state.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/fresh_module.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;

// KeyValues: the key=value lines of a client's output.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

using crypt_testing::TrustTestPki;

// OpensslVerifiesDetached: whether `openssl cms -verify` accepts the module's Base64 detached
// signature in `signature` over the bytes of `content`, trusting the test PKI's CAs.
bool OpensslVerifiesDetached(const fs::path& signature, const fs::path& content,
                             const fs::path& work) {
  std::string base64 = testing_support::ReadFileText(signature);
  base64.erase(
      std::remove_if(base64.begin(), base64.end(), [](char c) { return c == '\r' || c == '\n'; }),
      base64.end());
  testing_support::ProcessOptions decode;
  decode.input = base64;
  const testing_support::ProcessResult der =
      testing_support::RunProcess({"openssl", "base64", "-d", "-A"}, decode);
  if (!der.ok() || der.out.empty()) return false;
  const fs::path der_path = work / (signature.filename().string() + ".der");
  if (!testing_support::WriteFileBytes(der_path, der.out)) return false;
  const fs::path pki = crypt_testing::TestPki();
  const testing_support::ProcessResult verify = testing_support::RunProcess(
      {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", der_path.string(),
       "-content", content.string(), "-CAfile", (pki / "ca-chain.pem").string(), "-purpose", "any",
       "-out", "/dev/null"});
  if (!verify.ok()) ADD_FAILURE() << verify.out << verify.err;
  return verify.ok();
}

TEST(CryptoModuleClient, ReachesOneEngineBySlotAndByExportAndSignsForOpenssl) {
  testing_support::ScopedUserState state;
  crypt_testing::AddTestSignerToMy();
  TrustTestPki();
  const fs::path work = state.root() / "client";
  fs::create_directories(work);
  ASSERT_TRUE(testing_support::WriteFileBytes(work / "message.txt", "abc"));
  const testing_support::ProcessResult client = testing_support::RunProcess(
      {NODRIM_PALVEX_CLIENT, NODRIM_VARDEC_MODULE, (work / "message.txt").string(),
       (crypt_testing::TestPki() / "sign.cert.pem").string(), work.string()});
  SCOPED_TRACE(client.out + client.err);
  auto v = KeyValues(client.out);
  EXPECT_EQ(v["default_pem"], "0");
  EXPECT_EQ(v["export_sign"], "0");
  EXPECT_EQ(v["class_object"], "0");
  EXPECT_EQ(v["create_instance"], "0");
  EXPECT_EQ(v["com_about"], "0");
  EXPECT_EQ(v["about_same"], "1");
  EXPECT_EQ(v["com_sign"], "0");
  // Reading-side entries succeed as calls and carry the number; the number is the engine's.
  EXPECT_EQ(v["export_verify"], "0");
  EXPECT_EQ(v["com_verify"], "0");
  EXPECT_EQ(v["com_verify_hr"], "0");
  EXPECT_EQ(v["com_last_error_hr"], "0");
  EXPECT_EQ(v["com_last_error"], v["com_verify"]);
  EXPECT_EQ(v["export_sees_error"], v["com_verify"]);
  EXPECT_EQ(v["export_verify"], v["export_last_error"]);
  // A setting made through one door is read through the other.
  EXPECT_EQ(v["com_put_code_page"], "0");
  EXPECT_EQ(v["export_code_page"], "5");
  EXPECT_EQ(v["com_get_code_page"], "0");
  EXPECT_EQ(v["com_code_page"], "8");
  // An object keeps the module loaded; after the last release it may go.
  EXPECT_EQ(v["can_unload_alive"], "1");
  EXPECT_EQ(v["can_unload_released"], "0");
  EXPECT_TRUE(OpensslVerifiesDetached(work / "export.sig", work / "message.txt", work));
  EXPECT_TRUE(OpensslVerifiesDetached(work / "com.sig", work / "message.txt", work));
}

TEST(CryptoModuleExports, DynamicSymbolsAreExactlyTheFunctionsAndComEntryPoints) {
  std::vector<std::string> expected;
  std::istringstream list(testing_support::ReadFileText(fs::path(NODRIM_SOURCE_DIR) /
                                                        "tests/crypto_module/exported_names.txt"));
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  }
  const testing_support::ProcessResult nm =
      testing_support::RunProcess({"nm", "-D", "--defined-only", NODRIM_VARDEC_MODULE});
  ASSERT_EQ(nm.exit_code, 0) << nm.err;
  std::vector<std::string> actual;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    actual.push_back(line.substr(line.rfind(' ') + 1));
  }
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
  // These members are reached through COM only.
  for (const char* absent :
       {"EncryptFileW", "DecryptFileW", "SetAuthenticationCertW", "UnregisterW",
        "CreateTimeStampRespInitW", "CreateTimeStampRespW", "SetCertTsaW", "ShowCertTsaW",
        "SetCfgVerifyTimeStampArchivalNumberW"}) {
    EXPECT_FALSE(std::binary_search(actual.begin(), actual.end(), std::string(absent))) << absent;
  }
}

// The module loaded in this process, with its COM entry points.
class CryptoModuleCom : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_unique<testing_support::ScopedUserState>();
    fresh_.emplace(NODRIM_VARDEC_MODULE);
    module_ = fresh_->handle();
    ASSERT_NE(module_, nullptr);
    register_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
    unregister_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllUnregisterServer"));
    ASSERT_NE(register_, nullptr);
    ASSERT_NE(unregister_, nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    fresh_.reset();
    state_.reset();
  }

  fs::path ClassesHive() const {
    return platform::UserStateDir(platform::UserState::kRegistry) / "classes.hive";
  }
  static bool KeyExists(const std::string& path) {
    platform::RegKey key;
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  }
  static std::string DefaultValue(const std::string& path, const char* name = "") {
    platform::RegKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
      return "<missing>";
    }
    char buffer[1024];
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
      return "<no value>";
    }
    return std::string(buffer, size > 0 ? size - 1 : 0);
  }

  std::unique_ptr<testing_support::ScopedUserState> state_;
  std::optional<testing_support::FreshModule> fresh_;
  void* module_ = nullptr;
  HRESULT (*register_)() = nullptr;
  HRESULT (*unregister_)() = nullptr;
};

TEST_F(CryptoModuleCom, RegisteringTwiceGivesTheSameHiveAndWritesTheClassEntries) {
  ASSERT_EQ(register_(), S_OK);
  const std::string first = testing_support::ReadFileText(ClassesHive());
  ASSERT_EQ(register_(), S_OK);
  EXPECT_EQ(testing_support::ReadFileText(ClassesHive()), first);

  const std::string clsid = "CLSID\\{4ADC518E-B607-11D4-B395-0001020F4519}";
  struct Row {
    std::string key;
    const char* name;
    std::string value;
  };
  const Row rows[] = {
      {clsid, "", "Palvex Class"},
      {clsid, "AppID", "{617947E4-1443-4F7F-B871-D9E1CC0B2877}"},
      {clsid + "\\ProgID", "", "Vardec.Palvex.5.2"},
      {clsid + "\\VersionIndependentProgID", "", "Vardec.Palvex"},
      {clsid + "\\InprocServer32", "", fs::canonical(NODRIM_VARDEC_MODULE).string()},
      {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
      // The portal binds by layout only when this names the type library ...
      {clsid + "\\TypeLib", "", "{4ADC5181-B607-11D4-B395-0001020F4519}"},
      {"Vardec.Palvex", "", "Palvex Class"},
      {"Vardec.Palvex\\CurVer", "", "Vardec.Palvex.5.2"},
      {"Vardec.Palvex.5.2\\CLSID", "", "{4ADC518E-B607-11D4-B395-0001020F4519}"},
      {"AppID\\{617947E4-1443-4F7F-B871-D9E1CC0B2877}", "", "Vardec"},
      {"Interface\\{4ADC518D-B607-11D4-B395-0001020F4519}\\TypeLib", "Version", "5.2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key + " " + row.name);
    EXPECT_EQ(DefaultValue(row.key, row.name), row.value);
  }
  // ... and this version of it is registered.
  EXPECT_TRUE(KeyExists("TypeLib\\{4ADC5181-B607-11D4-B395-0001020F4519}\\5.2"));
  EXPECT_TRUE(KeyExists(clsid + "\\Programmable"));
  // The object signs with the user's key and writes files: it is not marked safe for scripts.
  EXPECT_FALSE(KeyExists(clsid + "\\Implemented Categories"));
  EXPECT_FALSE(KeyExists("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));

  ASSERT_EQ(unregister_(), S_OK);
  for (const char* gone : {"CLSID\\{4ADC518E-B607-11D4-B395-0001020F4519}", "Vardec.Palvex",
                           "Vardec.Palvex.5.2", "AppID\\{617947E4-1443-4F7F-B871-D9E1CC0B2877}",
                           "TypeLib\\{4ADC5181-B607-11D4-B395-0001020F4519}",
                           "Interface\\{4ADC518D-B607-11D4-B395-0001020F4519}"}) {
    EXPECT_FALSE(KeyExists(gone)) << gone;
  }
  EXPECT_TRUE(KeyExists("CLSID"));
}

// The module's version information, read by the platform and by readelf: 5.2.0.0 and its texts.
TEST_F(CryptoModuleCom, TheModuleCarriesItsVersionInformation) {
  const std::optional<platform::FileVersion> version =
      platform::ReadFileVersion(NODRIM_VARDEC_MODULE);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->fileVersionMS, 0x00050002u);  // 5.2
  EXPECT_EQ(version->fileVersionLS, 0x00000000u);  // .0.0

  const testing_support::ProcessResult notes =
      testing_support::RunProcess({"readelf", "--notes", NODRIM_VARDEC_MODULE});
  ASSERT_TRUE(notes.ok()) << notes.err;
  // Each of our notes: an "Owner / Data size" line with owner Nodrim, then its bytes in hex.
  std::vector<std::string> descriptors;
  std::istringstream lines(notes.out);
  bool ours = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "Nodrim") {
      ours = true;
    } else if (ours && line.find("description data:") != std::string::npos) {
      std::istringstream hex(line.substr(line.find(':') + 1));
      std::string bytes;
      for (unsigned byte = 0; hex >> std::hex >> byte;) bytes.push_back(static_cast<char>(byte));
      descriptors.push_back(bytes);
      ours = false;
    }
  }
  ASSERT_FALSE(descriptors.empty()) << notes.out;
  EXPECT_EQ(descriptors[0], std::string("\x02\x00\x05\x00\x00\x00\x00\x00", 8));
  std::map<std::string, std::string> texts;
  for (size_t i = 1; i < descriptors.size(); ++i) {
    const std::string& d = descriptors[i];
    const size_t nul = d.find('\0');
    ASSERT_NE(nul, std::string::npos);
    ASSERT_EQ(d.back(), '\0');
    texts[d.substr(0, nul)] = d.substr(nul + 1, d.size() - nul - 2);
  }
  const std::map<std::string, std::string> expected = {
      {"FileVersion", "5.2.0.0"},
      {"ProductVersion", "5.2.0.0"},
      {"FileDescription", "Kryptografický modul"},
      {"Comments", "Kryptografický modul"},
      {"InternalName", "Vardec"},
      {"ProductName", "Vardec"},
      {"OriginalFilename", "Vardec.dll"},
  };
  EXPECT_EQ(texts, expected);
}

// DllGetClassObject hands out one class factory, made at the first request; a client's
// reference to it, like a LockServer lock, keeps the module loaded, and its keeping does not.
TEST_F(CryptoModuleCom, OneClassFactoryForEveryRequest) {
  auto get_class =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(module_, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
  ASSERT_NE(get_class, nullptr);
  ASSERT_NE(can_unload, nullptr);
  EXPECT_EQ(can_unload(), S_OK);
  IClassFactory* first = nullptr;
  IClassFactory* second = nullptr;
  IUnknown* unknown = nullptr;
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(static_cast<IUnknown*>(first), unknown);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_class(CLSID_Palvex, IID_IPalvex, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(can_unload(), S_FALSE);
  unknown->Release();
  second->Release();
  EXPECT_EQ(can_unload(), S_FALSE);  // `first` is still held
  EXPECT_EQ(first->LockServer(TRUE), S_OK);
  first->Release();
  EXPECT_EQ(can_unload(), S_FALSE);  // the server lock
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(second, first);  // the same factory again after every reference went
  EXPECT_EQ(second->LockServer(FALSE), S_OK);
  IPalvex* object = nullptr;
  ASSERT_EQ(second->CreateInstance(nullptr, IID_IPalvex, reinterpret_cast<void**>(&object)), S_OK);
  second->Release();
  EXPECT_EQ(can_unload(), S_FALSE);  // the object
  object->Release();
  EXPECT_EQ(can_unload(), S_OK);
}

// Invoke: a late-bound call of `name` with `args` (in call order) of kind `flags`.
HRESULT CallByName(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> args,
                   VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::reverse(args.begin(), args.end());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  UINT arg_err = 0;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                        &arg_err);
}

TEST_F(CryptoModuleCom, CreatedByProgIdAndReachedByNameWhileRegistered) {
  ASSERT_EQ(register_(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Vardec.Palvex", &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_Palvex);
  IDispatch* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
  EXPECT_EQ(can_unload(), S_FALSE);

  // Names are found without regard to case; a property put by name reaches the engine.
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I2;
  value.iVal = 7;
  EXPECT_EQ(CallByName(object, u"cfgcodepagenumber", DISPATCH_PROPERTYPUT, {value}, nullptr), S_OK);
  auto get_code_page = reinterpret_cast<LONG (*)(SHORT*)>(dlsym(module_, "GetCfgCodePageNumberW"));
  SHORT code_page = 0;
  EXPECT_EQ(get_code_page(&code_page), 0);
  EXPECT_EQ(code_page, 7);

  // A method's last output is the call's value; it matches the exported function.
  VARIANT about;
  VariantInit(&about);
  EXPECT_EQ(CallByName(object, u"ABOUT", DISPATCH_METHOD, {}, &about), S_OK);
  ASSERT_EQ(about.vt, VT_BSTR);
  auto about_w = reinterpret_cast<LONG (*)(BSTR*)>(dlsym(module_, "AboutW"));
  BSTR exported = nullptr;
  EXPECT_EQ(about_w(&exported), 0);
  EXPECT_EQ(std::u16string(about.bstrVal, SysStringLen(about.bstrVal)),
            std::u16string(exported, SysStringLen(exported)));
  SysFreeString(exported);
  VariantClear(&about);

  // A reading-side method by name: the call succeeds, the number is its value.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = nullptr;  // no message at all
  VARIANT number;
  VariantInit(&number);
  EXPECT_EQ(CallByName(object, u"Decode", DISPATCH_METHOD, {text}, &number), S_OK);
  EXPECT_EQ(number.vt, VT_I4);
  EXPECT_NE(number.lVal, 0);
  VariantClear(&text);
  EXPECT_EQ(CallByName(object, u"NoSuchMember", DISPATCH_METHOD, {}, nullptr), DISP_E_UNKNOWNNAME);

  // Without the type library registered, late binding fails and early binding still works.
  ASSERT_EQ(unregister_(), S_OK);
  EXPECT_EQ(CallByName(object, u"About", DISPATCH_METHOD, {}, nullptr), TYPE_E_LIBNOTREGISTERED);
  IPalvex* palvex = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IPalvex, reinterpret_cast<void**>(&palvex)), S_OK);
  BSTR early = nullptr;
  EXPECT_EQ(palvex->About(&early), S_OK);
  SysFreeString(early);
  palvex->Release();
  object->Release();
  EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(CryptoModuleCom, DispatchIdentifiersAndAPropertyPutByName) {
  ASSERT_EQ(register_(), S_OK);
  auto get_class =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(module_, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDispatch* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  factory->Release();
  struct Row {
    const char16_t* name;
    DISPID id;
  } rows[] = {
      {u"Encode", 1},               // the first method
      {u"unregister", 137},         // the last visible method, any case
      {u"LastMessageStatus", 138},  // the first property
      {u"CertStorePem", 237},       // a property with get and put
      {u"VERSIONMINOR", 274},       // the last property
      {u"ShowCertTsa", 278},        // the hidden methods follow the properties
  };
  for (const Row& row : rows) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(row.name)};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, row.id) << std::string(row.name,
                                         row.name + std::char_traits<char16_t>::length(row.name));
  }
  // The put of CertStorePem by name reaches the store the exported getter reads.
  const std::string pem = testing_support::ReadFileText(crypt_testing::TestPki() / "sign.cert.pem");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  const std::u16string wide(pem.begin(), pem.end());
  value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  EXPECT_EQ(CallByName(object, u"CertStorePem", DISPATCH_PROPERTYPUT, {value}, nullptr), S_OK);
  VariantClear(&value);
  auto get_store = reinterpret_cast<LONG (*)(BSTR*)>(dlsym(module_, "GetCertStorePemW"));
  BSTR store = nullptr;
  EXPECT_EQ(get_store(&store), 0);
  const std::string body = pem.substr(pem.find('\n') + 1, 40);  // the first Base64 characters
  ASSERT_NE(store, nullptr);
  EXPECT_NE(
      std::u16string(store, SysStringLen(store)).find(std::u16string(body.begin(), body.end())),
      std::u16string::npos);
  SysFreeString(store);
  object->Release();
}

TEST_F(CryptoModuleCom, EntriesFollowTheirResultRules) {
  auto get_class =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(module_, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  EXPECT_EQ(get_class(IID_IPalvex, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, nullptr), E_POINTER);
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IPalvex* palvex = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPalvex, reinterpret_cast<void**>(&palvex)), S_OK);
  factory->Release();

  // Rule 3: a refused value is E_FAIL and the number is the engine's last error.
  EXPECT_EQ(palvex->put_CfgSignatureHashAlgorithmNumber(99), E_FAIL);
  LONG number = 0;
  EXPECT_EQ(palvex->get_LastErrorNumber(&number), S_OK);
  EXPECT_EQ(number, 42);
  // Rule 2: the text getter succeeds whatever the number.
  BSTR text = nullptr;
  EXPECT_EQ(palvex->get_LastErrorStr(&text), S_OK);
  EXPECT_NE(SysStringLen(text), 0u);
  SysFreeString(text);
  // A null out-pointer is E_POINTER through COM and 6 through the exported function.
  EXPECT_EQ(palvex->About(nullptr), E_POINTER);
  auto about_w = reinterpret_cast<LONG (*)(BSTR*)>(dlsym(module_, "AboutW"));
  EXPECT_EQ(about_w(nullptr), 6);
  // GetMessageType fails as a call when the operation fails, and still hands out its integer.
  INT type = -1;
  EXPECT_EQ(palvex->GetMessageType(nullptr, &type), E_FAIL);
  EXPECT_EQ(type, 0);
  // Unregister reports the removal's HRESULT through its output and succeeds itself.
  LONG unregistered = -1;
  EXPECT_EQ(palvex->Unregister(&unregistered), S_OK);
  EXPECT_EQ(unregistered, S_OK);
  palvex->Release();
}

}  // namespace

// The results of the last operation through the exported functions, after a detached signature
// made in this process.
class CryptoModuleResults : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override { crypt_testing::AddTestSignerToMy(); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    const std::string pem =
        testing_support::ReadFileText(crypt_testing::TestPki() / "sign.cert.pem");
    BSTR text = Bstr(std::u16string(pem.begin(), pem.end()));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(text), 0);
    SysFreeString(text);
  }

  static BSTR Bstr(const std::u16string& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  // Sign: SignDetachedW of `message`; the signature's Base64 text.
  std::string Sign(const std::u16string& message) {
    BSTR in = Bstr(message);
    BSTR signature = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR, BSTR*, LONG)>("SignDetachedW")(in, &signature, 1), 0);
    std::string base64;
    for (UINT i = 0; i < SysStringLen(signature); ++i) {
      if (signature[i] != u'\r' && signature[i] != u'\n') base64 += static_cast<char>(signature[i]);
    }
    SysFreeString(in);
    SysFreeString(signature);
    return base64;
  }
  // Text: a BSTR getter's number and text (nullopt for no text).
  std::pair<LONG, std::optional<std::u16string>> Text(const char* getter) {
    BSTR out = nullptr;
    LONG number = Fn<LONG(BSTR*)>(getter)(&out);
    std::optional<std::u16string> text;
    if (out != nullptr) text = std::u16string(out, SysStringLen(out));
    SysFreeString(out);
    return {number, text};
  }
  static std::string Ascii(const std::u16string& text) {
    return std::string(text.begin(), text.end());
  }
};

TEST_F(CryptoModuleResults, LastMessageInEachCodePage) {
  const std::u16string message = u"Příliš žluťoučký kůň";
  Sign(message);
  // The message was taken in the ANSI code page; iconv says what those bytes are.
  testing_support::ProcessOptions utf8;
  utf8.input =
      "P\xC5\x99\xC3\xAD\x6C\x69\xC5\xA1 \xC5\xBE\x6C\x75\xC5\xA5\x6F\x75"
      "\xC4\x8D\x6B\xC3\xBD \x6B\xC5\xAF\xC5\x88";
  const testing_support::ProcessResult to_cp1250 =
      testing_support::RunProcess({"iconv", "-f", "UTF-8", "-t", "CP1250"}, utf8);
  ASSERT_EQ(to_cp1250.exit_code, 0) << to_cp1250.err;
  const std::string& cp1250 = to_cp1250.out;
  testing_support::ProcessOptions cp1250_bytes;
  cp1250_bytes.input = cp1250;
  const testing_support::ProcessResult to_utf16 = testing_support::RunProcess(
      {"iconv", "-f", "ISO-8859-2", "-t", "UTF-16LE"}, cp1250_bytes);
  ASSERT_EQ(to_utf16.exit_code, 0) << to_utf16.err;
  const std::string& iso_8859_2_text = to_utf16.out;
  std::u16string iso_8859_2(iso_8859_2_text.size() / 2, u'\0');
  std::memcpy(iso_8859_2.data(), iso_8859_2_text.data(), iso_8859_2.size() * 2);
  std::u16string as_utf16(cp1250.size() / 2, u'\0');
  std::memcpy(as_utf16.data(), cp1250.data(), as_utf16.size() * 2);
  const std::string base64 =
      testing_support::RunProcess({"openssl", "base64", "-A"}, cp1250_bytes).out;
  struct Row {
    SHORT code_page;
    std::u16string expected;
  } rows[] = {
      {1, message},                                       // ANSI: the text comes back
      {0, as_utf16},                                      // the bytes as UTF-16 storage
      {7, iso_8859_2},                                    // own ISO 8859-2 table
      {9, std::u16string(base64.begin(), base64.end())},  // Base64 (line breaks aside)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code_page);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgCodePageNumberW")(row.code_page), 0);
    auto [number, text] = Text("GetLastMessageW");
    EXPECT_EQ(number, 0);
    ASSERT_TRUE(text.has_value());
    if (row.code_page == 9)
      std::erase_if(*text, [](char16_t c) { return c == u'\r' || c == u'\n'; });
    EXPECT_EQ(*text, row.expected);
  }
  EXPECT_EQ(Text("GetLastMessageEncodedW"), Text("GetLastMessageW"));
  SHORT status_bits = -1;
  EXPECT_EQ(Fn<LONG(SHORT*)>("GetLastMessageStatusW")(&status_bits), 0);
  EXPECT_EQ(status_bits, 1 | 2);  // bytes, text, no bundle header
}

// With code page 0 the last message's bytes are the UTF-16 storage of the text, all of them: an
// odd count gives a BSTR of that odd byte length. openssl decodes EncodeW's Base64 text of the
// same message, so the bytes are checked against what the module really holds.
TEST_F(CryptoModuleResults, LastMessageInCodePageZeroKeepsEveryByte) {
  const std::u16string rows[] = {
      u"a",          // one byte: no whole character at all
      u"ab",         // two bytes: one character
      u"abc",        // the last byte alone
      u"Příliš",     // six bytes in the ANSI code page
      u"žluťoučký",  // nine bytes, non-ASCII
  };
  for (const std::u16string& message : rows) {
    SCOPED_TRACE(Ascii(message));
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgCodePageNumberW")(1), 0);
    BSTR in = Bstr(message);
    BSTR encoded = nullptr;
    ASSERT_EQ(Fn<LONG(BSTR, BSTR*)>("EncodeW")(in, &encoded), 0);
    SysFreeString(in);
    testing_support::ProcessOptions base64;
    base64.input = std::string(encoded, encoded + SysStringLen(encoded));
    SysFreeString(encoded);
    std::erase_if(*base64.input, [](char c) { return c == '\r' || c == '\n'; });
    const testing_support::ProcessResult content =
        testing_support::RunProcess({"openssl", "base64", "-d", "-A"}, base64);
    ASSERT_TRUE(content.ok()) << content.err;
    ASSERT_FALSE(content.out.empty());

    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgCodePageNumberW")(0), 0);
    BSTR text = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR*)>("GetLastMessageW")(&text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringByteLen(text), content.out.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), SysStringByteLen(text)),
              content.out);
    EXPECT_EQ(SysStringLen(text), content.out.size() / 2);
    SysFreeString(text);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 0);
  }
}

// HexToDecW of numbers of every size up to a mebibyte of digits, against python3: int(x, 16)
// for the short ones, and for the long ones python's decimal arithmetic over int(x, 16) of
// pieces (its own int to text is too slow there).
TEST_F(CryptoModuleResults, HexToDecOfAnyLengthAgreesWithPython) {
  std::mt19937 random(43);
  auto digits = [&random](size_t count) {
    std::string hex(count, '0');
    for (char& c : hex) c = "0123456789abcdef"[random() % 16];
    if (count > 0 && hex[0] == '0') hex[0] = 'f';
    return hex;
  };
  const struct {
    const char* what;
    std::string hex;
  } rows[] = {
      {"one digit", "7"},
      {"zero", "0"},
      {"zeros only, many", std::string(5000, '0')},
      {"an odd count of digits", digits(37)},
      {"leading zeros before a long number", std::string(301, '0') + digits(4001)},
      {"just past the shortest direct run", digits(193)},
      {"a serial number's size", digits(40)},
      {"where the halves are joined by the transform", digits(12289)},
      {"a mebibyte of digits and an odd one, upper case", [&] {
         std::string hex = digits((1 << 20) + 1);
         for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return hex;
       }()},
  };
  std::string lines;
  for (const auto& row : rows) lines += row.hex + "\n";
  testing_support::ProcessOptions input;
  input.input = lines;
  const testing_support::ProcessResult python = testing_support::RunProcess(
      {"python3", "-c",
       "import sys, decimal, functools\n"
       "sys.set_int_max_str_digits(0)\n"
       "decimal.setcontext(decimal.Context(prec=decimal.MAX_PREC, Emax=decimal.MAX_EMAX))\n"
       "power = functools.lru_cache(None)(lambda m: decimal.Decimal(16) ** m)\n"
       "def dec(h):\n"
       "    if len(h) <= 256: return decimal.Decimal(int(h, 16))\n"
       "    m = len(h) // 2\n"
       "    return dec(h[:-m]) * power(m) + dec(h[-m:])\n"
       "for line in sys.stdin:\n"
       "    h = line.strip()\n"
       "    print(int(h, 16) if len(h) <= 20000 else dec(h))\n"},
      input);
  ASSERT_TRUE(python.ok()) << python.err;
  std::istringstream expected(python.out);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string want;
    ASSERT_TRUE(std::getline(expected, want));
    BSTR hex = Bstr(std::u16string(row.hex.begin(), row.hex.end()));
    BSTR dec = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR, BSTR*)>("HexToDecW")(hex, &dec), 0);
    SysFreeString(hex);
    ASSERT_NE(dec, nullptr);
    const std::u16string got(dec, SysStringLen(dec));
    SysFreeString(dec);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(Ascii(got) == want) << "first digits " << Ascii(got.substr(0, 40)) << " vs "
                                    << want.substr(0, 40);
  }
  // No digits at all is the empty-text number, with no text.
  BSTR empty = Bstr(u"");
  BSTR dec = nullptr;
  EXPECT_EQ(Fn<LONG(BSTR, BSTR*)>("HexToDecW")(empty, &dec), 30);
  EXPECT_EQ(dec, nullptr);
  SysFreeString(empty);
}

TEST_F(CryptoModuleResults, NoMessageGivesNoTextAndEncodedLeavesTheLastError) {
  Sign(u"abc");
  ASSERT_EQ(Fn<LONG()>("ReleaseLastMessageW")(), 0);
  EXPECT_EQ(Fn<LONG(SHORT)>("SetCfgSignatureHashAlgorithmNumberW")(99), 42);
  EXPECT_EQ(Text("GetLastMessageEncodedW"),
            std::make_pair(LONG{0}, std::optional<std::u16string>()));
  EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 42);
  EXPECT_EQ(Text("GetLastMessageW"), std::make_pair(LONG{0}, std::optional<std::u16string>()));
  EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 0);
  SHORT status_bits = -1;
  EXPECT_EQ(Fn<LONG(SHORT*)>("GetLastMessageStatusW")(&status_bits), 0);
  EXPECT_EQ(status_bits, 0);
}

TEST_F(CryptoModuleResults, SignatureHashAndCertificateTextsAgreeWithOpenssl) {
  const std::string base64 = Sign(u"abc");
  testing_support::ProcessOptions decode;
  decode.input = base64;
  const testing_support::ProcessResult der =
      testing_support::RunProcess({"openssl", "base64", "-d", "-A"}, decode);
  const fs::path der_path = state_->root() / "sig.der";
  ASSERT_TRUE(testing_support::WriteFileBytes(der_path, der.out));
  const testing_support::ProcessResult cms_print = testing_support::RunProcess(
      {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", der_path.string()});
  ASSERT_EQ(cms_print.exit_code, 0) << cms_print.err;
  const std::string& print = cms_print.out;
  auto [number, oid] = Text("GetLastSignatureHashAlgorithmOIDW");
  EXPECT_EQ(number, 0);
  ASSERT_TRUE(oid.has_value());
  EXPECT_NE(print.find("(" + Ascii(*oid) + ")"), std::string::npos) << print;

  const fs::path cert = crypt_testing::TestPki() / "sign.cert.pem";
  std::string serial =
      testing_support::RunProcess({"openssl", "x509", "-in", cert.string(), "-noout", "-serial"})
          .out;
  serial = serial.substr(serial.find('=') + 1);
  serial.erase(serial.find_last_not_of("\r\n") + 1);
  testing_support::ProcessOptions cert_der;
  cert_der.input =
      testing_support::RunProcess({"openssl", "x509", "-in", cert.string(), "-outform", "DER"}).out;
  const std::string pem = testing_support::RunProcess({"openssl", "base64", "-A"}, cert_der).out;
  auto [sn_number, sn] = Text("GetLastCertSenderSignatureSNW");
  EXPECT_EQ(sn_number, 0);
  EXPECT_EQ(sn, std::u16string(serial.begin(), serial.end()));
  auto [pem_number, cert_pem] = Text("GetLastCertSenderSignaturePemW");
  EXPECT_EQ(pem_number, 0);
  ASSERT_TRUE(cert_pem.has_value());
  std::string flat = Ascii(*cert_pem);
  flat.erase(
      std::remove_if(flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }),
      flat.end());
  EXPECT_EQ(flat, pem);
  EXPECT_EQ(Text("GetLastCertSenderSignatureSubjectCNW").second, std::u16string(u"Jan Novák"));
  EXPECT_EQ(Text("GetLastCertSenderSignatureSubjectEW").second,
            std::u16string(u"jan.novak@example.com"));

  // A slot that no operation filled: every family getter reports 3011, the hash number 42 with 0.
  ASSERT_EQ(Fn<LONG(LONG)>("SetCfgCertSenderSignatureNumberW")(2), 0);
  ASSERT_EQ(Fn<LONG(LONG)>("SetCfgCertSenderSignatureIdxW")(1), 0);
  for (const char* getter : {"GetLastCertSenderSignatureIssuerCNW", "GetLastCertSenderSignatureSNW",
                             "GetLastCertSenderSignaturePemW", "GetLastCertSenderSignatureStrW",
                             "GetLastCertSenderSignatureNotAfterW"}) {
    SCOPED_TRACE(getter);
    EXPECT_EQ(Text(getter), std::make_pair(LONG{3011}, std::optional<std::u16string>()));
  }
  SHORT hash = -1;
  EXPECT_EQ(Fn<LONG(SHORT*)>("GetLastSignatureHashAlgorithmNumberW")(&hash), 42);
  EXPECT_EQ(hash, 0);
  // No receiver was used: its family reports 3013.
  EXPECT_EQ(Text("GetLastCertReceiverKeyExchangeSubjectCNW").first, 3013);
}

// The issuer's common name reads the same on both roads, the signer query of a signed message
// and the last signing certificate: the last value in the first relative name that holds a CN
// (in encoded order: DER sorts the values of one relative name), through the ANSI code page.
// The issuers are made by openssl req -multivalue-rdn, the messages by openssl cms -sign.
TEST_F(CryptoModuleResults, IssuerCommonNameIsOneRuleOnBothRoads) {
  const fs::path work = state_->root() / "issuers";
  fs::create_directories(work);
  auto run = [](const std::vector<std::string>& argv) {
    const testing_support::ProcessResult r = testing_support::RunProcess(argv);
    EXPECT_TRUE(r.ok()) << argv[1] << " " << argv[2] << ": " << r.err;
    return r.ok();
  };
  const std::string ca_key = (work / "ca.key").string(), key = (work / "signer.key").string();
  ASSERT_TRUE(run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                   "-out", ca_key}));
  ASSERT_TRUE(run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                   "-out", key}));
  ASSERT_TRUE(testing_support::WriteFileBytes(work / "data.txt", "issuer names"));
  const struct {
    const char* issuer;  // openssl's -subj form
    LONG number;
    std::u16string cn;
  } rows[] = {
      {"/CN=First+CN=Second/O=Org", 0, u"Second"},  // two in one relative name: the last
      {"/CN=Alpha+O=Org+CN=Omega", 0, u"Omega"},     // an O between them changes nothing
      {"/O=Org/CN=Only CA", 0, u"Only CA"},          // one CN after another attribute
      {"/CN=Outer/O=Org/CN=Inner", 0, u"Outer"},     // the first relative name holding one
      {"/CN=Příliš žluťoučký kůň CA", 0, u"Příliš žluťoučký kůň CA"},  // in the ANSI page
      {"/CN=Ελλάδα CA", 0, u"?????? CA"},  // outside the ANSI page: the page's default
      {"/O=Org without a common name", 3021, u""},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.issuer);
    const std::string ca = (work / ("ca" + std::to_string(n) + ".pem")).string();
    const std::string cert = (work / ("signer" + std::to_string(n) + ".pem")).string();
    const std::string message = (work / ("message" + std::to_string(n++) + ".der")).string();
    ASSERT_TRUE(run({"openssl", "req", "-x509", "-new", "-key", ca_key, "-days", "30", "-utf8",
                     "-multivalue-rdn", "-subj", row.issuer, "-addext",
                     "basicConstraints=critical,CA:TRUE", "-out", ca}));
    ASSERT_TRUE(run({"openssl", "req", "-x509", "-new", "-key", key, "-days", "30", "-subj",
                     "/CN=Signer", "-CA", ca, "-CAkey", ca_key, "-addext",
                     "keyUsage=critical,digitalSignature,nonRepudiation", "-out", cert}));
    ASSERT_TRUE(run({"openssl", "cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-in",
                     (work / "data.txt").string(), "-signer", cert, "-inkey", key, "-outform",
                     "DER", "-out", message}));
    testing_support::ProcessOptions der;
    der.input = testing_support::ReadFileText(message);
    const std::string base64 =
        testing_support::RunProcess({"openssl", "base64", "-A"}, der).out;
    BSTR signed_message = Bstr(std::u16string(base64.begin(), base64.end()));

    BSTR queried = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR, INT, BSTR*)>("GetSignedMessageSenderSignatureCertIssuerCNW")(
                  signed_message, 0, &queried),
              row.number);
    if (row.number == 0) {
      ASSERT_NE(queried, nullptr);
      EXPECT_EQ(std::u16string(queried, SysStringLen(queried)), row.cn);
    }
    SysFreeString(queried);

    Fn<LONG(BSTR)>("VerifyW")(signed_message);  // the chain's verdict does not matter here
    SysFreeString(signed_message);
    auto [number, cn] = Text("GetLastCertSenderSignatureIssuerCNW");
    EXPECT_EQ(number, row.number);
    if (row.number == 0) {
      EXPECT_EQ(cn, row.cn);
    }
  }
}

// On a fresh profile, with no machine hive, the system's default provider is the platform's
// software key provider, as a caller reads it through the export.
TEST_F(CryptoModuleResults, AFreshMachineHasADefaultProvider) {
  ASSERT_FALSE(fs::exists(platform::registry::MachineHivePath()));
  EXPECT_EQ(Text("GetCryptographicServiceProviderW"),
            std::make_pair(LONG{0}, std::optional<std::u16string>(u"Nodrim Software Key Provider")));
  EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 0);
}

TEST(CryptoModuleRegistrationTool, RegistersAndUnregistersTheModule) {
  testing_support::ScopedUserState state;
  const fs::path clsid_key = "CLSID\\{4ADC518E-B607-11D4-B395-0001020F4519}\\InprocServer32";
  const testing_support::ProcessResult registered =
      testing_support::RunProcess({NODRIM_REGSVR, "register", NODRIM_VARDEC_MODULE});
  EXPECT_EQ(registered.exit_code, 0) << registered.err;
  {
    platform::RegKey key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, clsid_key.c_str(), 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
  }
  const testing_support::ProcessResult unregistered =
      testing_support::RunProcess({NODRIM_REGSVR, "unregister", NODRIM_VARDEC_MODULE});
  EXPECT_EQ(unregistered.exit_code, 0) << unregistered.err;
  platform::RegKey key;
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, clsid_key.c_str(), 0, KEY_READ, key.put()),
            ERROR_SUCCESS);
}

TEST_F(CryptoModuleResults, AFailedVerificationSucceedsAsACallAndCarriesTheNumber) {
  TrustTestPki();
  const std::string base64 = Sign(u"abc");
  auto get_class = Fn<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class(CLSID_Palvex, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IPalvex* palvex = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPalvex, reinterpret_cast<void**>(&palvex)),
            S_OK);
  factory->Release();
  BSTR signature = Bstr(std::u16string(base64.begin(), base64.end()));
  struct Row {
    const char16_t* message;
    bool verifies;
  } rows[] = {
      {u"abc", true},   // the data that was signed
      {u"abd", false},  // other data: the digest differs
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.verifies);
    BSTR message = SysAllocString(row.message);
    INT result = -1;
    EXPECT_EQ(palvex->VerifyDetached(signature, message, &result), S_OK);
    LONG last = -1;
    EXPECT_EQ(palvex->get_LastErrorNumber(&last), S_OK);
    EXPECT_EQ(last, result);
    EXPECT_EQ(result == 0, row.verifies);
    EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("VerifyDetachedW")(signature, message), result);
    SysFreeString(message);
  }
  SysFreeString(signature);
  palvex->Release();
}

// No result comes from an earlier call: each probe gives its own number whatever the call before
// it left behind (a failed verification, a success that leaves a platform error, nothing).
TEST_F(CryptoModuleResults, NoResultDependsOnTheCallBefore) {
  BSTR data = Bstr(u"abc");
  BSTR attached = nullptr;
  ASSERT_EQ(Fn<LONG(BSTR, BSTR*, LONG)>("SignW")(data, &attached, 1), 0);
  const std::u16string attached_text(attached, SysStringLen(attached));
  SysFreeString(attached);
  SysFreeString(data);
  const std::string detached = Sign(u"abc");

  // The attached message with the last octet of its signature value changed.
  std::string base64;
  for (char16_t c : attached_text) {
    if (c != u'\r' && c != u'\n') base64 += static_cast<char>(c);
  }
  std::vector<unsigned char> der(base64.size());
  int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                          static_cast<int>(base64.size()));
  ASSERT_GT(n, 0);
  n -= static_cast<int>(std::count(base64.end() - 2, base64.end(), '='));
  der.resize(n);
  der.back() ^= 0x01;
  std::string tampered(4 * ((der.size() + 2) / 3) + 1, '\0');
  tampered.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(tampered.data()), der.data(),
                                  static_cast<int>(der.size())));

  const std::string pem = testing_support::ReadFileText(crypt_testing::TestPki() / "sign.cert.pem");
  struct Before {
    const char* name;
    std::function<void()> call;
  } befores[] = {
      {"nothing", [] {}},
      {"a failed verification",
       [&] {
         BSTR text = Bstr(std::u16string(tampered.begin(), tampered.end()));
         EXPECT_EQ(Fn<LONG(BSTR)>("VerifyW")(text), 1014);
         SysFreeString(text);
       }},
      {"a success that leaves a platform error",
       [&] {
         BSTR text = Bstr(std::u16string(pem.begin(), pem.end()));
         EXPECT_EQ(Fn<LONG(BSTR)>("SetDefaultCertReceiverKeyExchangePemW")(text), 0);
         SysFreeString(text);
       }},
  };
  struct Probe {
    const char* name;
    std::function<LONG()> call;
    LONG expected;
  } probes[] = {
      {"Verify of text that is no Base64",
       [&] {
         BSTR text = Bstr(u"@@@");
         LONG r = Fn<LONG(BSTR)>("VerifyW")(text);
         SysFreeString(text);
         return r;
       },
       3},
      {"Verify of a detached signature",
       [&] {
         BSTR text = Bstr(std::u16string(detached.begin(), detached.end()));
         LONG r = Fn<LONG(BSTR)>("VerifyW")(text);
         SysFreeString(text);
         return r;
       },
       24},
      {"GetSignedMessage of a valid message",
       [&] {
         BSTR text = Bstr(attached_text);
         LONG r = Fn<LONG(BSTR)>("GetSignedMessageW")(text);
         SysFreeString(text);
         return r;
       },
       0},
      {"GetMessageOID of a valid message",
       [&] {
         BSTR text = Bstr(attached_text);
         BSTR oid = nullptr;
         LONG r = Fn<LONG(BSTR, BSTR*)>("GetMessageOIDW")(text, &oid);
         SysFreeString(oid);
         SysFreeString(text);
         return r;
       },
       0},
  };
  for (const Before& before : befores) {
    for (const Probe& probe : probes) {
      SCOPED_TRACE(std::string(probe.name) + " after " + before.name);
      before.call();
      EXPECT_EQ(probe.call(), probe.expected);
      EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), probe.expected);
    }
  }
}
