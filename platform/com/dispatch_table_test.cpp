// The table-driven IDispatch: names without regard to case, call checks, argument order and
// conversion, property put with its named argument.
#include "platform/com/dispatch_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A small object with one method and one read/write text property.
struct Sample {
  // Starts as "start" so RefusedCalls can check afterwards that no refused call reached the
  // property.
  std::u16string label = u"start";
  LONG last_sum = 0;
};

// Registered as Subtract: computes argument 0 minus argument 1, converting argument 0 to VT_I4 and
// argument 1 to VT_I2. For Subtract(10, "3") the BSTR "3" becomes 3 and the result is 7; reversed
// order would give -7.
HRESULT InvokeAdd(void* object, WORD, const platform::com::DispatchArgs& args, VARIANT* result) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  HRESULT hr = args.Get(0, VT_I4, &a);
  if (FAILED(hr)) return hr;
  // A failed conversion returns the converter's HRESULT unchanged, and Invoke passes it back with
  // puArgErr already set.
  hr = args.Get(1, VT_I2, &b);
  if (FAILED(hr)) return hr;
  auto* self = static_cast<Sample*>(object);
  // Subtraction shows which argument came first.
  self->last_sum = a.lVal - b.iVal;
  if (result != nullptr) {
    result->vt = VT_I4;
    result->lVal = self->last_sum;
  }
  return S_OK;
}

// Serves both the put and the get of the text property; on a put Invoke hands it a null result.
HRESULT InvokeLabel(void* object, WORD kind, const platform::com::DispatchArgs& args,
                    VARIANT* result) {
  auto* self = static_cast<Sample*>(object);
  if (kind == DISPATCH_PROPERTYPUT) {
    VARIANT v;
    VariantInit(&v);
    // The put value is converted to BSTR, so a VT_I4 42 arrives as "42".
    HRESULT hr = args.Get(0, VT_BSTR, &v);
    if (FAILED(hr)) return hr;
    // The length comes from SysStringLen, so the label takes the whole string, embedded zeros
    // included.
    self->label.assign(v.bstrVal, SysStringLen(v.bstrVal));
    VariantClear(&v);
    return S_OK;
  }
  if (result != nullptr) {
    result->vt = VT_BSTR;
    // The get returns a new BSTR that the caller frees with VariantClear.
    result->bstrVal = SysAllocStringLen(self->label.data(), static_cast<UINT>(self->label.size()));
  }
  return S_OK;
}

// DISPID 1 is a two-argument method only; DISPID 237 is a get/put property with no method
// arguments.
constexpr platform::com::DispatchMember kMembers[] = {
    {"Subtract", 1, DISPATCH_METHOD, 2, &InvokeAdd},
    {"CertStorePem", 237, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 0, &InvokeLabel},
};
// Views the static array, which lives as long as the table.
const platform::com::DispatchTable kTable(kMembers);

DISPID IdOf(const char16_t* name, HRESULT* hr_out = nullptr) {
  // Copied because LPOLESTR is not const.
  std::u16string copy(name);
  LPOLESTR names[] = {copy.data()};
  // Preset to a value no member has, so the checks show that GetIDsOfNames wrote DISPID_UNKNOWN
  // rather than leaving the slot alone.
  DISPID id = 12345;
  HRESULT hr = kTable.GetIDsOfNames(IID_NULL, names, 1, &id);
  if (hr_out != nullptr) *hr_out = hr;
  return id;
}

TEST(DispatchTableTest, NamesIgnoreCase) {
  struct Case {
    const char* comment;
    const char16_t* name;
    HRESULT hr;
    DISPID id;
  };
  // The prefix fails because the input's zero comes before the member name ends; the longer name
  // fails because the input has not ended after the last character; the empty name fails on its
  // first character.
  const Case cases[] = {
      {"exact", u"CertStorePem", S_OK, 237},
      {"lower case", u"certstorepem", S_OK, 237},
      {"upper case", u"SUBTRACT", S_OK, 1},
      {"prefix only", u"CertStore", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {"longer", u"CertStorePems", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {"empty", u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    HRESULT hr = S_OK;
    EXPECT_EQ(IdOf(c.name, &hr), c.id);
    EXPECT_EQ(hr, c.hr);
  }
  std::u16string name = u"Subtract";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  // Any riid but IID_NULL is refused before names are looked at.
  EXPECT_EQ(kTable.GetIDsOfNames(IID_IDispatch, names, 1, &id), DISP_E_UNKNOWNINTERFACE);
  std::u16string arg = u"a";
  LPOLESTR two[] = {name.data(), arg.data()};
  DISPID ids[2] = {0, 0};
  // With a second, argument name, the first still resolves to 1, but the call fails and the second
  // slot stays DISPID_UNKNOWN.
  EXPECT_EQ(kTable.GetIDsOfNames(IID_NULL, two, 2, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST(DispatchTableTest, PropertyPutByNameThenGet) {
  Sample sample;
  // The lower-case lookup gives 237, the same DISPID as the exact name.
  DISPID id = IdOf(u"certstorepem");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"-----BEGIN CERTIFICATE-----");
  DISPID named = DISPID_PROPERTYPUT;
  // Field order is rgvarg, rgdispidNamedArgs, cArgs, cNamedArgs: one argument, which is itself the
  // named DISPID_PROPERTYPUT value.
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_EQ(kTable.Invoke(&sample, id, IID_NULL, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(sample.label, u"-----BEGIN CERTIFICATE-----");
  // The label holds its own copy, so the argument can be freed here.
  VariantClear(&value);

  // A number is converted to text for a text property.
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 42;
  DISPPARAMS put_number{&number, &named, 1, 1};
  ASSERT_EQ(
      kTable.Invoke(&sample, id, IID_NULL, DISPATCH_PROPERTYPUT, &put_number, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(sample.label, u"42");

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // METHOD | PROPERTYGET on a property-only member resolves to a get with no arguments.
  ASSERT_EQ(kTable.Invoke(&sample, id, IID_NULL, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none,
                          &result, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(result.bstrVal), u"42");
  VariantClear(&result);
}

TEST(DispatchTableTest, MethodArgumentsInCallOrder) {
  Sample sample;
  // DISPPARAMS holds arguments last-first: Subtract(10, 3) is {3, 10}.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(u"3");
  args[1].vt = VT_I4;
  args[1].lVal = 10;
  // Two positional arguments, none named.
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(kTable.Invoke(&sample, 1, IID_NULL, DISPATCH_METHOD, &params, &result, nullptr), S_OK);
  // 10 minus 3 gives 7, showing that call index 0 read rgvarg[1].
  EXPECT_EQ(result.lVal, 7);

  // A bad argument is reported by its position in rgvarg.
  SysReAllocString(&args[0].bstrVal, u"three");
  UINT arg_err = 99;
  // "three" fails conversion for call index 1, which sits at rgvarg[0], so arg_err goes from 99 to
  // 0.
  EXPECT_EQ(kTable.Invoke(&sample, 1, IID_NULL, DISPATCH_METHOD, &params, &result, &arg_err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 0u);
  VariantClear(&args[0]);
}

TEST(DispatchTableTest, RefusedCalls) {
  Sample sample;
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_I4;
  one.lVal = 1;
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPID other_id = 5;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  DISPPARAMS one_positional{&one, nullptr, 1, 0};
  DISPPARAMS one_put{&one, &put_id, 1, 1};
  DISPPARAMS one_named{&one, &other_id, 1, 1};
  struct Case {
    const char* comment;
    DISPID id;
    IID riid;
    WORD flags;
    DISPPARAMS* params;
    HRESULT hr;
  };
  // Member 1 takes only METHOD, so a put or a get on it is not found; "too few" passes 1 of 2
  // arguments; a put with no named argument lacks its value, and named DISPID 5 is refused; a get
  // takes 0 arguments; null parameters fail right after the riid check.
  const Case cases[] = {
      {"unknown DISPID", 99, IID_NULL, DISPATCH_METHOD, &none, DISP_E_MEMBERNOTFOUND},
      {"riid not IID_NULL", 1, IID_IUnknown, DISPATCH_METHOD, &none, DISP_E_UNKNOWNINTERFACE},
      {"put on a method", 1, IID_NULL, DISPATCH_PROPERTYPUT, &one_put, DISP_E_MEMBERNOTFOUND},
      {"get on a method only", 1, IID_NULL, DISPATCH_PROPERTYGET, &none, DISP_E_MEMBERNOTFOUND},
      {"too few arguments", 1, IID_NULL, DISPATCH_METHOD, &one_positional, DISP_E_BADPARAMCOUNT},
      {"put without its named argument", 237, IID_NULL, DISPATCH_PROPERTYPUT, &one_positional,
       DISP_E_PARAMNOTFOUND},
      {"put with another named argument", 237, IID_NULL, DISPATCH_PROPERTYPUT, &one_named,
       DISP_E_NONAMEDARGS},
      {"get with an argument", 237, IID_NULL, DISPATCH_PROPERTYGET, &one_positional,
       DISP_E_BADPARAMCOUNT},
      {"no parameters at all", 237, IID_NULL, DISPATCH_PROPERTYGET, nullptr, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(kTable.Invoke(&sample, c.id, c.riid, c.flags, c.params, &result, nullptr), c.hr);
    // Initialized above, so clearing is harmless even when Invoke returned before touching result.
    VariantClear(&result);
  }
  // Still "start": no row reached InvokeLabel.
  EXPECT_EQ(sample.label, u"start");
}

}  // namespace
