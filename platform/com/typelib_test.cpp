// The type-library layer against the sample library this test carries in its own file: reading
// the image (and refusing damaged ones), registration with its version and locale choices, and
// calls through ITypeInfo::Invoke with each kind of parameter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/typeinfo.h"
#include "platform/com/typelib_data.h"
#include "platform/com/typelib_file.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using platform::com::typelib::ParseImage;
using platform::com::typelib::ReadImage;

constexpr GUID kSampleLib = {
    0x0D6B1C52, 0x7A35, 0x4E8B, {0x9C, 0x1F, 0x2B, 0x3A, 0x4D, 0x5E, 0x6F, 0x70}};
constexpr IID kSampleIid = {
    0x0D6B1C54, 0x7A35, 0x4E8B, {0x9C, 0x1F, 0x2B, 0x3A, 0x4D, 0x5E, 0x6F, 0x70}};

// Copies the BSTR's full length and then frees it, so callers hand over ownership. Null reads as
// empty.
std::u16string TakeText(BSTR text) {
  std::u16string result = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

std::vector<std::uint8_t> SampleImage() {
  // The running test executable carries the sample library. When reading fails, an empty image is
  // returned so the caller's ASSERT stops the test.
  auto image = ReadImage(fs::read_symlink("/proc/self/exe"));
  EXPECT_TRUE(image.has_value());
  return image.value_or(std::vector<std::uint8_t>{});
}

// ISample: the interface the sample library describes, implemented here.
struct ISample : IUnknown {
  // These slots follow IUnknown's three in declaration order. InvokeMember calls through the
  // vtable, so this order must match the order of the described functions.
  virtual HRESULT STDMETHODCALLTYPE Echo(BSTR text, SHORT count, LONG mode, BSTR* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Number(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Number(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Swap(BSTR* text, INT* counter) = 0;
  virtual HRESULT STDMETHODCALLTYPE Fail() = 0;
  virtual HRESULT STDMETHODCALLTYPE Bytes(SAFEARRAY* data, ULONGLONG big, INT* length) = 0;

 protected:
  ~ISample() = default;
};

// A stack-held object whose AddRef and Release do no counting. Echo writes "text|count|mode" with
// single digits, so "ab", 3, -2 gives "ab|3|-2", and only values from -9 to 9 print correctly.
class Sample final : public ISample {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Echo(BSTR text, SHORT count, LONG mode, BSTR* result) override {
    // SysAllocString copies `text` and TakeText frees that copy, so the caller's argument is never
    // freed here.
    std::u16string out = TakeText(SysAllocString(text)) + u"|" +
                         std::u16string(1, static_cast<char16_t>(u'0' + count)) + u"|" +
                         (mode < 0 ? u"-" : u"") +
                         std::u16string(1, static_cast<char16_t>(u'0' + (mode < 0 ? -mode : mode)));
    *result = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Number(LONG* value) override {
    *value = number;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Number(LONG value) override {
    number = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Swap(BSTR* text, INT* counter) override {
    std::u16string next = TakeText(*text) + u"!";
    *text = SysAllocStringLen(next.data(), static_cast<UINT>(next.size()));
    ++*counter;
    // S_FALSE still counts as success, so the invoke test expects S_OK from this call.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Fail() override { return E_ABORT; }
  HRESULT STDMETHODCALLTYPE Bytes(SAFEARRAY* data, ULONGLONG big, INT* length) override {
    *length = static_cast<INT>(data->rgsabound[0].cElements + (big >> 40));
    return S_OK;
  }

  LONG number = 0;
};

TEST(TypeLibImageTest, ReadFromTheModuleFileAndRefusedWhenDamaged) {
  const std::vector<std::uint8_t> image = SampleImage();
  ASSERT_FALSE(image.empty());
  auto data = ParseImage(image);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->name, u"SampleLib");
  ASSERT_EQ(data->types.size(), 2u);
  EXPECT_EQ(data->types[1].funcs.size(), 6u);
  EXPECT_EQ(data->types[0].vars[1].value.lVal, -2);

  // Every truncation is refused, whatever the point where the bytes end.
  for (std::size_t size = 0; size < image.size(); ++size) {
    std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<long>(size));
    EXPECT_EQ(ParseImage(cut), nullptr) << size;
  }
  struct Case {
    const char* comment;
    std::size_t offset;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"wrong magic", 0, 'X'},
      {"unknown format", 4, 2},
      {"stated length beyond the bytes", 9, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    std::vector<std::uint8_t> bad = image;
    bad[c.offset] = c.value;
    EXPECT_EQ(ParseImage(bad), nullptr);
  }
  // What a section pads after the stated length is not part of the image.
  std::vector<std::uint8_t> padded = image;
  // Adds 16 zero bytes after the image, the way a section may be padded. Parsing must still
  // succeed.
  padded.insert(padded.end(), 16, 0);
  EXPECT_NE(ParseImage(padded), nullptr);
}

TEST(TypeLibImageTest, LoadTypeLibReadsModulesAndLibraryFilesOnly) {
  testing_support::ScopedUserState state;
  const fs::path raw = state.root() / "sample.tlb";
  ASSERT_TRUE(testing_support::WriteFileBytes(raw, SampleImage()));
  const fs::path junk = state.root() / "junk.tlb";
  ASSERT_TRUE(testing_support::WriteFileBytes(
      junk, std::vector<std::uint8_t>{'N', 'T', 'L', 'B', 1, 0, 0xFF, 0xFF, 0, 0}));
  const fs::path fifo = state.root() / "fifo.tlb";
  // A named pipe with no writer would block a plain open for reading, so the loader has to refuse
  // it without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* comment;
    fs::path file;
    HRESULT expected;
  };
  const Case cases[] = {
      {"a library file of its own", raw, S_OK},
      {"a module carrying a library", fs::read_symlink("/proc/self/exe"), S_OK},
      {"a damaged library file", junk, TYPE_E_CANTLOADLIBRARY},
      {"no file", state.root() / "missing.tlb", TYPE_E_CANTLOADLIBRARY},
      {"a folder", state.root(), TYPE_E_CANTLOADLIBRARY},
      // Neither waited on for a writer nor read without end.
      {"a FIFO", fifo, TYPE_E_CANTLOADLIBRARY},
      {"a character device", "/dev/zero", TYPE_E_CANTLOADLIBRARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    ITypeLib* library = nullptr;
    const std::u16string path = c.file.u16string();
    EXPECT_EQ(LoadTypeLib(path.c_str(), &library), c.expected);
    // A library comes back exactly when the call succeeds. Otherwise the out-parameter must be
    // null.
    EXPECT_EQ(library != nullptr, c.expected == S_OK);
    if (library != nullptr) library->Release();
  }
  // A null path and a null out-parameter fail with E_POINTER.
  EXPECT_EQ(LoadTypeLib(nullptr, nullptr), E_POINTER);
}

TEST(TypeLibRegistrationTest, VersionAndLocaleChooseTheRegisteredFile) {
  testing_support::ScopedUserState state;
  const fs::path file = state.root() / "sample.tlb";
  ASSERT_TRUE(testing_support::WriteFileBytes(file, SampleImage()));
  const std::u16string path = file.u16string();
  ITypeLib* library = nullptr;
  ASSERT_EQ(LoadTypeLib(path.c_str(), &library), S_OK);
  ASSERT_EQ(RegisterTypeLib(library, path.c_str(), nullptr), S_OK);
  library->Release();

  platform::RegKey key;
  // Registration creates the library's key under its version, locale and platform. The interface
  // key below points back to the library.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                          "TypeLib\\{0D6B1C52-7A35-4E8B-9C1F-2B3A4D5E6F70}\\1.3\\409\\win64", 0,
                          KEY_READ, key.put()),
            ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                          "Interface\\{0D6B1C54-7A35-4E8B-9C1F-2B3A4D5E6F70}\\TypeLib", 0,
                          KEY_READ, key.put()),
            ERROR_SUCCESS);
  struct Case {
    const char* comment;
    WORD major;
    WORD minor;
    LCID lcid;
    HRESULT expected;
  };
  // The minor version requested may be at most the registered one, the major version must be
  // equal, and another locale falls back to the registered one.
  const Case cases[] = {
      {"the registered version and locale", 1, 3, 0x409, S_OK},
      {"an older minor version is served by a newer one", 1, 0, 0x409, S_OK},
      {"a newer minor version is not there", 1, 4, 0x409, TYPE_E_LIBNOTREGISTERED},
      {"another major version is not there", 2, 0, 0x409, TYPE_E_LIBNOTREGISTERED},
      {"another locale falls back to the registered one", 1, 3, 0x405, S_OK},
      {"the user's default locale", 1, 3, LOCALE_USER_DEFAULT, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(LoadRegTypeLib(kSampleLib, c.major, c.minor, c.lcid, &library), c.expected);
    if (library != nullptr) library->Release();
    library = nullptr;
  }

  // A registration whose file went away names a library that does not load.
  fs::rename(file, state.root() / "moved.tlb");
  EXPECT_EQ(LoadRegTypeLib(kSampleLib, 1, 3, 0x409, &library), TYPE_E_CANTLOADLIBRARY);
  fs::rename(state.root() / "moved.tlb", file);

  ASSERT_EQ(UnRegisterTypeLib(kSampleLib, 1, 3, 0x409, SYS_WIN64), S_OK);
  EXPECT_EQ(LoadRegTypeLib(kSampleLib, 1, 3, 0x409, &library), TYPE_E_LIBNOTREGISTERED);
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "TypeLib\\{0D6B1C52-7A35-4E8B-9C1F-2B3A4D5E6F70}", 0,
                          KEY_READ, key.put()),
            ERROR_SUCCESS);
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface\\{0D6B1C54-7A35-4E8B-9C1F-2B3A4D5E6F70}",
                          0, KEY_READ, key.put()),
            ERROR_SUCCESS);
  // After the first unregister, a second one finds nothing to remove.
  EXPECT_EQ(UnRegisterTypeLib(kSampleLib, 1, 3, 0x409, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
}

class TypeInfoInvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string self = fs::read_symlink("/proc/self/exe").u16string();
    ASSERT_EQ(LoadTypeLib(self.c_str(), &library_), S_OK);
    ASSERT_EQ(library_->GetTypeInfoOfGuid(kSampleIid, &info_), S_OK);
  }
  void TearDown() override {
    if (info_ != nullptr) info_->Release();
    if (library_ != nullptr) library_->Release();
  }

  // Call: invokes `memid` with `args` in call order (a put passes its value as the named one).
  HRESULT Call(MEMBERID memid, WORD flags, std::vector<VARIANT> args, VARIANT* result,
               EXCEPINFO* error = nullptr, UINT* arg_err = nullptr) {
    // DISPPARAMS holds arguments last-first, so call order is reversed. For {a, b, c}, rgvarg[0]
    // is c.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
      // `put` lives until DispInvoke returns, so the pointer to it stays valid for the call.
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    // The cast makes the instance pointer address the ISample vtable that the type describes.
    return DispInvoke(static_cast<ISample*>(&object_), info_, memid, flags, &params, result, error,
                      arg_err);
  }

  static VARIANT Value(VARTYPE vt, LONGLONG value) {
    VARIANT v;
    // VariantInit sets the whole VARIANT to a defined state before vt and the 64-bit value are
    // written.
    VariantInit(&v);
    v.vt = vt;
    v.llVal = value;
    return v;
  }

  ITypeLib* library_ = nullptr;
  ITypeInfo* info_ = nullptr;
  Sample object_;
};

TEST_F(TypeInfoInvokeTest, ArgumentsAreConvertedToTheEntrysTypes) {
  LPOLESTR name[] = {const_cast<LPOLESTR>(u"ECHO")};
  DISPID echo = 0;
  // Name lookup ignores ASCII case, so "ECHO" finds Echo, member id 1.
  ASSERT_EQ(DispGetIDsOfNames(info_, name, 1, &echo), S_OK);
  EXPECT_EQ(echo, 1);
  // Text as given, a 32-bit value into the 16-bit parameter, the enumeration value from text.
  VARIANT text = Value(VT_BSTR, 0);
  text.bstrVal = SysAllocString(u"ab");
  VARIANT mode = Value(VT_BSTR, 0);
  mode.bstrVal = SysAllocString(u"-2");
  VARIANT result;
  VariantInit(&result);
  // A method also accepts METHOD|PROPERTYGET. The text "-2" is converted to the LONG mode, and the
  // VT_I4 3 is converted to the SHORT count.
  EXPECT_EQ(Call(echo, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {text, Value(VT_I4, 3), mode},
                 &result),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(TakeText(result.bstrVal), u"ab|3|-2");
  // Without a place for the result, the value is freed (the sanitizer sees a leak otherwise).
  EXPECT_EQ(Call(echo, DISPATCH_METHOD, {text, Value(VT_I2, 1), Value(VT_I4, 1)}, nullptr), S_OK);

  VARIANT array = Value(VT_ARRAY | VT_UI1, 0);
  array.parray = SafeArrayCreateVector(VT_UI1, 0, 5);
  // Member 5 is Bytes: the 5-element array and 2 << 40 give 5 + 2 = 7.
  EXPECT_EQ(Call(5, DISPATCH_METHOD, {array, Value(VT_UI8, 2LL << 40)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);  // an INT value is handed out as VT_I4
  EXPECT_EQ(result.lVal, 7);

  struct Case {
    const char* comment;
    std::vector<VARIANT> args;
    HRESULT expected;
    UINT arg_err;  // as DISPPARAMS counts: 0 is the last argument
  };
  const Case cases[] = {
      {"one argument short", {text, Value(VT_I2, 1)}, DISP_E_BADPARAMCOUNT, 99},
      {"an array for the text", {array, Value(VT_I2, 1), Value(VT_I4, 1)}, DISP_E_TYPEMISMATCH, 2},
      {"a count beyond 16 bits", {text, Value(VT_I4, 70000), Value(VT_I4, 1)}, DISP_E_OVERFLOW, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    UINT arg_err = 99;
    EXPECT_EQ(Call(echo, DISPATCH_METHOD, c.args, nullptr, nullptr, &arg_err), c.expected);
    EXPECT_EQ(arg_err, c.arg_err);
  }
  // The cases copy these VARIANT structs without owning them, so each allocation is freed once,
  // here at the end.
  VariantClear(&array);
  VariantClear(&mode);
  VariantClear(&text);
}

TEST_F(TypeInfoInvokeTest, PropertiesReferencesAndFailures) {
  // Member 2 is the Number property. The VT_I2 value is converted to the LONG put parameter.
  EXPECT_EQ(Call(2, DISPATCH_PROPERTYPUT, {Value(VT_I2, -5)}, nullptr), S_OK);
  EXPECT_EQ(object_.number, -5);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(2, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, -5);
  // A put's value must be the named argument; a method takes no named arguments.
  VARIANT seven = Value(VT_I4, 7);
  DISPPARAMS unnamed{&seven, nullptr, 1, 0};
  // Without DISPID_PROPERTYPUT as its named argument, a put does not find its value.
  EXPECT_EQ(info_->Invoke(&object_, 2, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
  DISPID named_id = 0;
  DISPPARAMS named{&seven, &named_id, 1, 1};
  EXPECT_EQ(info_->Invoke(&object_, 3, DISPATCH_METHOD, &named, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  EXPECT_EQ(Call(99, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
  // Member 4, Fail, is a method only, so asking for a property get finds no matching entry.
  EXPECT_EQ(Call(4, DISPATCH_PROPERTYGET, {}, nullptr), DISP_E_MEMBERNOTFOUND);

  // In-out parameters are passed by reference and come back changed.
  BSTR text = SysAllocString(u"x");
  INT counter = 5;
  VARIANT by_text = Value(VT_BYREF | VT_BSTR, 0);
  by_text.pbstrVal = &text;
  VARIANT by_counter = Value(VT_BYREF | VT_INT, 0);
  by_counter.pintVal = &counter;
  // By-reference arguments reach Swap as pointers. Swap frees the old text and stores the new one
  // through the same pointer.
  EXPECT_EQ(Call(3, DISPATCH_METHOD, {by_text, by_counter}, nullptr), S_OK);
  EXPECT_EQ(TakeText(text), u"x!");
  EXPECT_EQ(counter, 6);
  UINT arg_err = 99;
  // A VT_INT by value where Swap needs INT* fails. Index 0 is the last argument in call order.
  EXPECT_EQ(Call(3, DISPATCH_METHOD, {by_text, Value(VT_INT, 1)}, nullptr, nullptr, &arg_err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 0u);

  // A failing entry is an exception that carries its HRESULT.
  EXCEPINFO error{};
  // Fail returns E_ABORT, which reaches the caller as DISP_E_EXCEPTION with E_ABORT in scode.
  EXPECT_EQ(Call(4, DISPATCH_METHOD, {}, nullptr, &error), DISP_E_EXCEPTION);
  EXPECT_EQ(error.scode, E_ABORT);
}

TEST_F(TypeInfoInvokeTest, NamesAndDocumentation) {
  BSTR names[4] = {};
  UINT count = 0;
  ASSERT_EQ(info_->GetNames(1, names, 4, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(TakeText(names[0]), u"Echo");
  EXPECT_EQ(TakeText(names[1]), u"text");
  EXPECT_EQ(TakeText(names[2]), u"count");
  EXPECT_EQ(TakeText(names[3]), u"mode");
  ASSERT_EQ(info_->GetNames(1, names, 2, &count), S_OK);  // as many as there is room for
  EXPECT_EQ(count, 2u);
  TakeText(names[0]);
  TakeText(names[1]);
  EXPECT_EQ(info_->GetNames(42, names, 4, &count), TYPE_E_ELEMENTNOTFOUND);

  BSTR doc = nullptr;
  BSTR file = nullptr;
  DWORD context = 0;
  // A null name out-parameter is simply skipped. The documentation, context and help file are
  // still returned.
  ASSERT_EQ(info_->GetDocumentation(1, nullptr, &doc, &context, &file), S_OK);
  EXPECT_EQ(TakeText(doc), u"Echoes");
  EXPECT_EQ(context, 11u);
  EXPECT_EQ(TakeText(file), u"sample.chm");
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Echo"), const_cast<LPOLESTR>(u"nothing")};
  MEMBERID ids[2] = {};
  EXPECT_EQ(info_->GetIDsOfNames(unknown, 2, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], MEMBERID_NIL);

  // The interface builds on the platform's IUnknown.
  HREFTYPE base = 0;
  ASSERT_EQ(info_->GetRefTypeOfImplType(0, &base), S_OK);
  ITypeInfo* unknown_info = nullptr;
  // The base href is resolved through the import into the standard library. Its type attributes
  // carry IUnknown's IID.
  ASSERT_EQ(info_->GetRefTypeInfo(base, &unknown_info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(unknown_info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IUnknown);
  unknown_info->ReleaseTypeAttr(attr);
  unknown_info->Release();
  // The sample interface lists a single base, so impl index 1 is out of range.
  EXPECT_EQ(info_->GetRefTypeOfImplType(1, &base), TYPE_E_ELEMENTNOTFOUND);
}

}  // namespace
