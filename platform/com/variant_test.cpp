// VARIANT lifetime and conversions, and byte SAFEARRAYs.
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"

namespace {

// Builds an I4 variant; it owns nothing, so clearing it is optional.
VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// Allocates a fresh BSTR of the view's exact length; the variant owns it and must be cleared.
VARIANT Str(std::u16string_view s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return x;
}

// Counts references so the tests see AddRef and Release.
class CountedObject final : public IUnknown {
 public:
  // Answers only IID_IUnknown, adding the reference the caller then owns; any other interface,
  // IDispatch included, gets E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Release never deletes, because the objects live on the stack; the tests only read the count.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Starts at 1 for the test that creates the object.
  ULONG refs = 1;
};

TEST(VariantTest, ClearFreesWhatItOwns) {
  VARIANT s = Str(u"text");
  EXPECT_EQ(VariantClear(&s), S_OK);
  EXPECT_EQ(s.vt, VT_EMPTY);

  CountedObject obj;
  VARIANT u;
  VariantInit(&u);
  u.vt = VT_UNKNOWN;
  u.punkVal = &obj;
  // This is the reference the variant owns: the count is 1 + 1 = 2 before the clear and back to 1
  // after it releases.
  obj.AddRef();
  EXPECT_EQ(VariantClear(&u), S_OK);
  EXPECT_EQ(obj.refs, 1u);

  LONG target = 5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  EXPECT_EQ(VariantClear(&ref), S_OK);  // references own nothing
  EXPECT_EQ(target, 5);

  VARIANT bad;
  VariantInit(&bad);
  // A type outside the accepted list: the clear must fail and leave vt as it was.
  bad.vt = 0x0FFE;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(bad.vt, 0x0FFE);
}

TEST(VariantTest, CopyIsDeep) {
  VARIANT src = Str(u"deep");
  VARIANT dst = I4(1);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  // A distinct BSTR shows the copy is deep, so clearing src later cannot affect dst.
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(std::u16string(dst.bstrVal), u"deep");
  VariantClear(&src);
  VariantClear(&dst);

  CountedObject obj;
  VARIANT u;
  VariantInit(&u);
  u.vt = VT_UNKNOWN;
  u.punkVal = &obj;
  VARIANT u2;
  VariantInit(&u2);
  // Copying an interface adds a reference, so 1 becomes 2. u was set up without AddRef and is
  // never cleared, so only u2's release brings the count back to 1.
  ASSERT_EQ(VariantCopy(&u2, &u), S_OK);
  EXPECT_EQ(obj.refs, 2u);
  VariantClear(&u2);
  EXPECT_EQ(obj.refs, 1u);

  // Three bytes with lower bound 0; the copy must be a different array with the same contents.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, 3);
  ASSERT_NE(sa, nullptr);
  std::memcpy(sa->pvData, "xyz", 3);
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_ARRAY | VT_UI1;
  a.parray = sa;
  VARIANT a2;
  VariantInit(&a2);
  ASSERT_EQ(VariantCopy(&a2, &a), S_OK);
  ASSERT_NE(a2.parray, sa);
  EXPECT_EQ(std::memcmp(a2.parray->pvData, "xyz", 3), 0);
  VariantClear(&a);
  VariantClear(&a2);
}

struct ChangeCase {
  const char* comment;
  // A captureless lambda per case converts to this function pointer and builds a fresh source on
  // each pass.
  VARIANT (*make)();
  VARTYPE to;
  USHORT flags;
  HRESULT hr;
  LONGLONG value;        // expected integer (for integer targets)
  const char16_t* text;  // expected text (for VT_BSTR)
};

// The cases sit at range edges: -32768 fits VT_I2 and 32768 does not. -1 and -7 have no unsigned
// form, 2 becomes VARIANT_TRUE, and twenty nines exceed 18446744073709551615.
TEST(VariantTest, ChangeTypeTable) {
  const ChangeCase cases[] = {
      {"I4 to BSTR", [] { return I4(-1234); }, VT_BSTR, 0, S_OK, 0, u"-1234"},
      {"I4 to I2 in range", [] { return I4(-32768); }, VT_I2, 0, S_OK, -32768, nullptr},
      {"I4 to I2 overflow", [] { return I4(32768); }, VT_I2, 0, DISP_E_OVERFLOW, 0, nullptr},
      {"negative to UI1", [] { return I4(-1); }, VT_UI1, 0, DISP_E_OVERFLOW, 0, nullptr},
      {"I4 to UI8", [] { return I4(7); }, VT_UI8, 0, S_OK, 7, nullptr},
      {"negative to UI8", [] { return I4(-7); }, VT_UI8, 0, DISP_E_OVERFLOW, 0, nullptr},
      {"I4 to BOOL", [] { return I4(2); }, VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
      {"text to I4 with blanks and sign", [] { return Str(u"  +42 "); }, VT_I4, 0, S_OK, 42,
       nullptr},
      {"text to I4 minimum", [] { return Str(u"-2147483648"); }, VT_I4, 0, S_OK, INT32_MIN,
       nullptr},
      {"text to I4 one past maximum", [] { return Str(u"2147483648"); }, VT_I4, 0, DISP_E_OVERFLOW,
       0, nullptr},
      {"text to I2", [] { return Str(u"6"); }, VT_I2, 0, S_OK, 6, nullptr},
      {"text beyond 64 bits", [] { return Str(u"99999999999999999999"); }, VT_UI8, 0,
       DISP_E_OVERFLOW, 0, nullptr},
      {"text with a letter", [] { return Str(u"12a"); }, VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"empty text", [] { return Str(u""); }, VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"sign alone", [] { return Str(u"-"); }, VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"embedded NUL is not a digit",
       [] {
         // The view's length of 3 includes the NUL, so parsing sees '1', NUL, '2' and fails at the
         // NUL.
         return Str(
             std::u16string_view(u"1\0"
                                 "2",
                                 3));
       },
       VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"text True to BOOL", [] { return Str(u"true"); }, VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
      {"BOOL to text as a number",
       [] {
         // VARIANT_TRUE reads as -1, so without a flag the text is "-1".
         VARIANT v;
         VariantInit(&v);
         v.vt = VT_BOOL;
         v.boolVal = VARIANT_TRUE;
         return v;
       },
       VT_BSTR, 0, S_OK, 0, u"-1"},
      {"BOOL to text as a word",
       [] {
         // With VARIANT_ALPHABOOL the word is used instead: VARIANT_FALSE gives "False".
         VARIANT v;
         VariantInit(&v);
         v.vt = VT_BOOL;
         v.boolVal = VARIANT_FALSE;
         return v;
       },
       VT_BSTR, VARIANT_ALPHABOOL, S_OK, 0, u"False"},
      {"EMPTY to I4 is zero",
       [] {
         // VT_EMPTY converts to zero for integer targets.
         VARIANT v;
         VariantInit(&v);
         return v;
       },
       VT_I4, 0, S_OK, 0, nullptr},
      {"EMPTY to BSTR is empty text",
       [] {
         VARIANT v;
         VariantInit(&v);
         return v;
       },
       VT_BSTR, 0, S_OK, 0, u""},
      {"NULL converts to nothing",
       [] {
         // VT_NULL cannot become a number.
         VARIANT v;
         VariantInit(&v);
         v.vt = VT_NULL;
         return v;
       },
       VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"UI8 maximum to text",
       [] {
         // The largest magnitude FormatInt handles, twenty digits long.
         VARIANT v;
         VariantInit(&v);
         v.vt = VT_UI8;
         v.ullVal = UINT64_MAX;
         return v;
       },
       VT_BSTR, 0, S_OK, 0, u"18446744073709551615"},
      {"unknown target type", [] { return I4(1); }, 0x0FFE, 0, DISP_E_BADVARTYPE, 0, nullptr},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.comment);
    VARIANT src = c.make();
    VARIANT dst;
    VariantInit(&dst);
    // dst starts as VT_EMPTY, so a failed call must leave it that way.
    HRESULT hr = VariantChangeType(&dst, &src, c.flags, c.to);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(dst.vt, c.to);
      if (c.to == VT_BSTR) {
        ASSERT_NE(dst.bstrVal, nullptr);
        EXPECT_EQ(std::u16string(dst.bstrVal, SysStringLen(dst.bstrVal)), c.text);
      } else {
        VARIANT as_i8 = dst;
        // Reads the union member matching the target; the UI8 expectations are small enough for
        // the cast to LONGLONG.
        LONGLONG got = c.to == VT_I2     ? as_i8.iVal
                       : c.to == VT_BOOL ? as_i8.boolVal
                       : c.to == VT_UI8  ? static_cast<LONGLONG>(as_i8.ullVal)
                       : c.to == VT_UI1  ? as_i8.bVal
                                         : as_i8.lVal;
        EXPECT_EQ(got, c.value);
      }
    } else {
      EXPECT_EQ(dst.vt, VT_EMPTY);  // unchanged on failure
    }
    // Clearing both frees the BSTRs made by Str and by the conversion.
    VariantClear(&src);
    VariantClear(&dst);
  }
}

TEST(VariantTest, ChangeTypeInPlaceAndThroughReferences) {
  VARIANT v = Str(u"77");
  // Source and destination are the same variant: the text "77" is read before its BSTR is freed,
  // and v ends as VT_I4 77.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 77);

  BSTR text = SysAllocString(u"x");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  // A reference to a BSTR the test keeps owning; it is freed by hand after the conversion.
  ref.pbstrVal = &text;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantChangeType(&copy, &ref, 0, VT_BSTR), S_OK);
  EXPECT_NE(copy.bstrVal, text);  // a new string; the referenced one still belongs to its owner
  EXPECT_EQ(std::u16string(copy.bstrVal), u"x");
  VariantClear(&copy);
  SysFreeString(text);

  VARIANT inner = I4(9);
  VARIANT vref;
  VariantInit(&vref);
  vref.vt = VT_BYREF | VT_VARIANT;
  // A reference to a VARIANT is followed one level to the I4 inside, which formats as "9".
  vref.pvarVal = &inner;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &vref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"9");
  VariantClear(&out);
}

TEST(SafeArrayTest, VectorOfBytes) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(sa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(sa), 1u);
  LONG lo = -1, hi = -1;
  EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(sa, 1, &hi), S_OK);
  EXPECT_EQ(lo, 0);
  // The upper bound is lower bound + count - 1: 0 + 4 - 1 = 3.
  EXPECT_EQ(hi, 3);
  // Dimensions are numbered from 1, so both 0 and 2 are out of range for a vector.
  EXPECT_EQ(SafeArrayGetLBound(sa, 2, &lo), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(sa, 0, &hi), DISP_E_BADINDEX);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);

  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
  const unsigned char zeros[4] = {};
  EXPECT_EQ(std::memcmp(data, zeros, 4), 0);  // created zero-filled
  std::memcpy(data, "\x01\x02\x03\x04", 4);
  // AccessData locks the array, so destroying it fails until the matching unaccess.
  EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = sa;
  // VariantClear passes the lock failure on and keeps the array in the variant.
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
  // A second unaccess has no lock left to release.
  EXPECT_EQ(SafeArrayUnaccessData(sa), E_UNEXPECTED);
  // Now that the array is unlocked, the clear destroys it.
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(SafeArrayTest, CreateBoundsAndRefusals) {
  // Zero elements starting at 5; as the results show, the count comes first, then the lower bound.
  SAFEARRAYBOUND bound{0, 5};
  SAFEARRAY* empty = SafeArrayCreate(VT_UI1, 1, &bound);
  ASSERT_NE(empty, nullptr);
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(empty, 1, &lo);
  SafeArrayGetUBound(empty, 1, &hi);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 4);  // an empty dimension ends before it starts
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);

  SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
  // Two dimensions, a non-byte element type and missing bounds are each refused with a null
  // result.
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_BSTR, 1, two), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, nullptr), nullptr);
  // For a null array, destroy succeeds with nothing to do and GetDim reports 0, while calls that
  // need an array give E_INVALIDARG.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &lo), E_INVALIDARG);
}

}  // namespace
