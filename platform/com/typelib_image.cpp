// Reads a type-library image (the format is described in typelib_data.h) into LibraryData,
// refusing anything malformed, and links the descriptions to their storage.
#include <cstring>

#include "platform/com/typelib_data.h"
#include "platform/text/code_page.h"

namespace platform::com::typelib {
namespace {

// Nesting is counted from 0 at a member's own description. PTR PTR PTR PTR I4 reads (the I4 sits
// at depth 4), while a fifth PTR at depth 4 fails the read.
constexpr int kMaxTypeNesting = 4;

// Reader: a view over the image that only shrinks; the first failure sticks.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  bool ok() const { return ok_; }
  bool empty() const { return rest_.empty(); }

  // Bytes are assembled little-endian: 0x34 0x12 with size 2 gives 0x1234. On failure nothing is
  // consumed and every later read returns 0, so callers read a whole record and test ok() once.
  std::uint64_t Uint(std::size_t size) {
    if (!ok_ || rest_.size() < size) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{rest_[i]} << (8 * i);
    rest_ = rest_.subspan(size);
    return value;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Uint(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Uint(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Uint(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

  // The full 16 bytes are checked before any field is read, so a GUID is never half-filled. Data1
  // to Data3 are little-endian and Data4 is taken byte by byte.
  GUID Guid() {
    GUID guid{};
    if (!ok_ || rest_.size() < sizeof(GUID)) {
      ok_ = false;
      return guid;
    }
    guid.Data1 = U32();
    guid.Data2 = U16();
    guid.Data3 = U16();
    for (BYTE& b : guid.Data4) b = U8();
    return guid;
  }

  // The length is checked against the bytes left before anything is allocated, so a huge stated
  // length fails cheaply.
  std::u16string Text() {
    const std::uint32_t length = U32();
    if (!ok_ || rest_.size() < length) {
      ok_ = false;
      return {};
    }
    std::string utf8(reinterpret_cast<const char*>(rest_.data()), length);
    rest_ = rest_.subspan(length);
    return platform::text::Utf8ToUtf16(utf8);
  }

  void Fail() { ok_ = false; }

 private:
  std::span<const std::uint8_t> rest_;
  bool ok_ = true;
};

// ReadTypeDesc: one type description; nested ones go to `data.nested`.
void ReadTypeDesc(Reader& in, LibraryData& data, TYPEDESC& out, int depth) {
  out = TYPEDESC{};
  out.vt = in.U16();
  if (out.vt == VT_PTR || out.vt == VT_SAFEARRAY) {
    if (depth >= kMaxTypeNesting) {
      in.Fail();
      return;
    }
    TYPEDESC& inner = data.nested.emplace_back();
    ReadTypeDesc(in, data, inner, depth + 1);
    out.lptdesc = &inner;
  } else if (out.vt == VT_USERDEFINED) {
    out.hreftype = in.U32();
  }
}

// The image has no calling convention, so every entry is marked CC_STDCALL. lprgelemdescParam is
// left unset here because `params` may still reallocate; LinkDescriptions sets it.
void ReadFunc(Reader& in, LibraryData& data, FuncData& f) {
  FUNCDESC& d = f.desc;
  d.memid = in.I32();
  d.invkind = static_cast<INVOKEKIND>(in.U8());
  d.funckind = static_cast<FUNCKIND>(in.U8());
  d.oVft = static_cast<SHORT>(in.U16());
  d.wFuncFlags = in.U16();
  d.callconv = CC_STDCALL;
  ReadTypeDesc(in, data, d.elemdescFunc.tdesc, 0);
  f.name = in.Text();
  f.doc = in.Text();
  f.help_context = in.U32();
  const std::uint16_t count = in.U16();
  // The loop stops at the first failure, so a garbage count cannot create up to 65535 empty
  // parameters. cParams then comes from what was actually read.
  for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
    f.param_names.push_back(in.Text());
    ELEMDESC& e = f.params.emplace_back();
    e = ELEMDESC{};
    ReadTypeDesc(in, data, e.tdesc, 0);
    e.paramdesc.wParamFlags = in.U16();
  }
  d.cParams = static_cast<SHORT>(f.params.size());
}

// The one i32 serves two roles. For a VAR_CONST, value -1 becomes a VT_I4 constant of -1. For any
// other kind, 8 becomes oInst 8.
void ReadVar(Reader& in, LibraryData& data, VarData& v) {
  VARDESC& d = v.desc;
  d.memid = in.I32();
  d.varkind = static_cast<VARKIND>(in.U8());
  d.wVarFlags = in.U16();
  ReadTypeDesc(in, data, d.elemdescVar.tdesc, 0);
  const std::int32_t value = in.I32();
  if (d.varkind == VAR_CONST) {
    VariantInit(&v.value);
    v.value.vt = VT_I4;
    v.value.lVal = value;
  } else {
    d.oInst = static_cast<ULONG>(value);
  }
  v.name = in.Text();
  v.doc = in.Text();
  v.help_context = in.U32();
}

// The locale comes from the library attributes, which ParseImage reads before any type. The three
// counts are taken from the vector sizes, so they always agree with what was stored.
void ReadType(Reader& in, LibraryData& data, TypeData& t) {
  TYPEATTR& a = t.attr;
  a.typekind = static_cast<TYPEKIND>(in.U8());
  a.guid = in.Guid();
  a.wTypeFlags = in.U16();
  a.wMajorVerNum = in.U16();
  a.wMinorVerNum = in.U16();
  t.name = in.Text();
  t.doc = in.Text();
  t.help_context = in.U32();
  a.cbSizeVft = in.U16();
  a.cbSizeInstance = in.U32();
  a.cbAlignment = in.U16();
  a.lcid = data.attr.lcid;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  const std::uint16_t impls = in.U16();
  for (std::uint16_t i = 0; i < impls && in.ok(); ++i) {
    ImplData& impl = t.impls.emplace_back();
    impl.href = in.U32();
    impl.flags = static_cast<INT>(in.U32());
  }
  const std::uint16_t funcs = in.U16();
  for (std::uint16_t i = 0; i < funcs && in.ok(); ++i) ReadFunc(in, data, t.funcs.emplace_back());
  const std::uint16_t vars = in.U16();
  for (std::uint16_t i = 0; i < vars && in.ok(); ++i) ReadVar(in, data, t.vars.emplace_back());
  a.cImplTypes = static_cast<WORD>(t.impls.size());
  a.cFuncs = static_cast<WORD>(t.funcs.size());
  a.cVars = static_cast<WORD>(t.vars.size());
}

// RefValid: whether `href` names a type of the library or one of its imports.
bool RefValid(const LibraryData& data, HREFTYPE href) {
  // The top bit selects the import table. With two imports, 0x80000001 is valid and 0x80000002 is
  // not. 3 is valid only when the library has at least four types.
  if ((href & kImportedRef) != 0) return (href & ~kImportedRef) < data.imports.size();
  return href < data.types.size();
}

bool TypeDescRefsValid(const LibraryData& data, const TYPEDESC& d) {
  if (d.vt == VT_USERDEFINED) return RefValid(data, d.hreftype);
  // Dereferencing lptdesc relies on RefsValid running only after a read that succeeded; a failed
  // nesting read can leave lptdesc null.
  if (d.vt == VT_PTR || d.vt == VT_SAFEARRAY) return TypeDescRefsValid(data, *d.lptdesc);
  return true;
}

// This check runs after every type is read, because an href may name a type that comes later in
// the image.
bool RefsValid(const LibraryData& data) {
  for (const TypeData& t : data.types) {
    for (const ImplData& impl : t.impls) {
      if (!RefValid(data, impl.href)) return false;
    }
    for (const FuncData& f : t.funcs) {
      if (!TypeDescRefsValid(data, f.desc.elemdescFunc.tdesc)) return false;
      for (const ELEMDESC& e : f.params) {
        if (!TypeDescRefsValid(data, e.tdesc)) return false;
      }
    }
    for (const VarData& v : t.vars) {
      if (!TypeDescRefsValid(data, v.desc.elemdescVar.tdesc)) return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<LibraryData> ParseImage(std::span<const std::uint8_t> image) {
  Reader head(image);
  // Read little-endian, "NTLB" is 0x424C544E. Because of short-circuiting, the format is not read
  // when the magic is wrong.
  if (head.U32() != 0x424C544Eu /* "NTLB" */ || head.U16() != 1) return nullptr;
  const std::uint32_t length = head.U32();
  // The header is 4 bytes of magic, 2 of format and 4 of length.
  constexpr std::size_t kHeadSize = 10;
  // head.ok() guarantees at least 10 bytes, so the subtraction cannot wrap. For example, a 30-byte
  // image allows a length of up to 20.
  if (!head.ok() || length > image.size() - kHeadSize) return nullptr;
  // What follows the stated length is padding of the section that carries the image.
  Reader in(image.subspan(kHeadSize, length));
  auto data = std::make_unique<LibraryData>();
  TLIBATTR& a = data->attr;
  a.guid = in.Guid();
  a.wMajorVerNum = in.U16();
  a.wMinorVerNum = in.U16();
  a.lcid = in.U32();
  a.wLibFlags = in.U16();
  a.syskind = SYS_WIN64;
  data->name = in.Text();
  data->doc = in.Text();
  data->help_file = in.Text();
  data->help_context = in.U32();
  const std::uint16_t imports = in.U16();
  for (std::uint16_t i = 0; i < imports && in.ok(); ++i) data->imports.push_back(in.Guid());
  const std::uint16_t types = in.U16();
  for (std::uint16_t i = 0; i < types && in.ok(); ++i) {
    ReadType(in, *data, data->types.emplace_back());
  }
  // empty() requires the library to use exactly `length` bytes. RefsValid is reached only when
  // every read succeeded.
  if (!in.ok() || !in.empty() || !RefsValid(*data)) return nullptr;
  LinkDescriptions(*data);
  return data;
}

// The pointers aim into the vectors' buffers and elements. A copied LibraryData would still point
// at the source until this runs on the copy.
void LinkDescriptions(LibraryData& data) {
  for (TypeData& t : data.types) {
    for (FuncData& f : t.funcs) {
      f.desc.lprgelemdescParam = f.params.empty() ? nullptr : f.params.data();
    }
    for (VarData& v : t.vars) {
      if (v.desc.varkind == VAR_CONST) v.desc.lpvarValue = &v.value;
    }
  }
}

}  // namespace platform::com::typelib
