// The platform's standard library: IUnknown and IDispatch as the automation libraries import
// them (name, identity, and IDispatch built on IUnknown).
#include "platform/com/typelib_data.h"

namespace platform::com::typelib {

// Builds two hidden interface types. IUnknown has three vtable slots and IDispatch seven, and
// IDispatch's single impl {0, 0} refers to href 0, the IUnknown at index 0 of this library.
std::unique_ptr<LibraryData> MakeStandardLibraryData() {
  auto data = std::make_unique<LibraryData>();
  data->attr.guid = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  data->attr.wMajorVerNum = 2;
  data->attr.wMinorVerNum = 0;
  data->attr.syskind = SYS_WIN64;
  data->name = u"stdole";
  data->doc = u"OLE Automation";
  auto add = [&data](const IID& iid, const char16_t* name, WORD vft_entries) -> TypeData& {
    TypeData& t = data->types.emplace_back();
    t.attr.guid = iid;
    t.attr.typekind = TKIND_INTERFACE;
    t.attr.wTypeFlags = TYPEFLAG_FHIDDEN;
    // Vtable size in bytes is slots times pointer size. For IDispatch on a 64-bit build that is 7
    // × 8 = 56.
    t.attr.cbSizeVft = static_cast<WORD>(vft_entries * sizeof(void*));
    t.attr.cbAlignment = alignof(void*);
    t.attr.memidConstructor = MEMBERID_NIL;
    t.attr.memidDestructor = MEMBERID_NIL;
    t.name = name;
    return t;
  };
  add(IID_IUnknown, u"IUnknown", 3);
  TypeData& dispatch = add(IID_IDispatch, u"IDispatch", 7);
  // cImplTypes must match impls.size(), which is why it is set to 1 alongside the single
  // push_back.
  dispatch.impls.push_back({0, 0});
  dispatch.attr.cImplTypes = 1;
  LinkDescriptions(*data);
  return data;
}

}  // namespace platform::com::typelib
