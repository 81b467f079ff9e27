// Palvex as the shell's context-menu handler and as an aggregated object: the names taken from
// the shell's data object, the submenu's ids, Windows-1250 texts and structure, and reference
// counts through an outer object.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/com/palvex.h"
#include "platform/com/drop_files.h"

namespace {

using platform::com::MenuItems;

// FakeDataObject: a shell selection. GetData answers CF_HDROP with a drop list of `names`, or
// fails when there are none; `unlockable` hands out a medium whose memory cannot be locked.
class FakeDataObject final : public IDataObject {
 public:
  explicit FakeDataObject(std::optional<std::vector<std::u16string>> names,
                          bool unlockable = false)
      : names_(std::move(names)), unlockable_(unlockable) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    asked = *format;
    if (!names_ || format->cfFormat != CF_HDROP) return kNoFormat;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = unlockable_ ? nullptr : platform::com::MakeDropList(*names_);
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  FORMATETC asked{};

 private:
  static constexpr HRESULT kNoFormat = static_cast<HRESULT>(0x80040064);  // DV_E_FORMATETC
  std::optional<std::vector<std::u16string>> names_;
  bool unlockable_;
};

// Handler: a plain object made through the class factory, held as IShellExtInit and IContextMenu.
struct Handler {
  IShellExtInit* init = nullptr;
  IContextMenu* menu = nullptr;
  Handler() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(platform::com::ClassFactory<CPalvex>::Create(vardec::ModuleLocks(),
                                                           IID_IClassFactory,
                                                           reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)),
              S_OK);
    factory->Release();
    EXPECT_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  }
  ~Handler() {
    menu->Release();
    init->Release();
  }
  const std::vector<std::u16string>& Files() const {
    return static_cast<CPalvex*>(init)->SelectedFiles();
  }
};

TEST(PalvexShellTest, InitializeCollectsTheSelectedNames) {
  const std::u16string long_name = u"/data/" + std::u16string(300, u'ř');
  Handler handler;
  FakeDataObject two({{u"/data/smlouva.pdf", u"/data/příloha č. 1.doc"}});
  ASSERT_EQ(handler.init->Initialize(nullptr, &two, nullptr), S_OK);
  EXPECT_EQ(two.asked.cfFormat, CF_HDROP);  // the drop list, no device, content, all, memory
  EXPECT_EQ(two.asked.ptd, nullptr);
  EXPECT_EQ(two.asked.dwAspect, DVASPECT_CONTENT);
  EXPECT_EQ(two.asked.lindex, -1);
  EXPECT_EQ(two.asked.tymed, TYMED_HGLOBAL);
  EXPECT_EQ(handler.Files(),
            (std::vector<std::u16string>{u"/data/smlouva.pdf", u"/data/příloha č. 1.doc"}));
  // A second selection replaces the first; a long name is cut to 259 characters.
  FakeDataObject one({{long_name}});
  ASSERT_EQ(handler.init->Initialize(nullptr, &one, nullptr), S_OK);
  EXPECT_EQ(handler.Files(), (std::vector<std::u16string>{long_name.substr(0, 259)}));

  struct Row {
    const char* why;
    FakeDataObject data;
  } rows[] = {
      {"no dropped files in the data object", FakeDataObject(std::nullopt)},
      {"memory that cannot be locked", FakeDataObject({{u"/a"}}, true)},
      {"a drop list without names", FakeDataObject(std::vector<std::u16string>{})},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(handler.init->Initialize(nullptr, &row.data, nullptr), E_INVALIDARG);
    EXPECT_TRUE(handler.Files().empty());  // emptied at each initialisation
  }
  EXPECT_EQ(handler.init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
}


TEST(PalvexShellTest, TheSubmenuHasTheIdsTextsAndStructureOfTheHandler) {
  Handler handler;
  platform::com::OwnedMenu shell(CreatePopupMenu());
  MENUITEMINFOA open{};
  open.cbSize = sizeof open;
  open.fMask = MIIM_STRING | MIIM_ID;
  open.wID = 1;
  open.dwTypeData = const_cast<char*>("Open");
  for (UINT at = 0; at < 2; ++at) InsertMenuItemA(shell.get(), at, TRUE, &open);

  EXPECT_EQ(handler.menu->QueryContextMenu(shell.get(), 1, 100, 200, CMF_NORMAL), 10);
  const auto& top = MenuItems(shell.get());
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].text, "Open");
  EXPECT_EQ(top[2].text, "Open");
  EXPECT_EQ(top[1].text, "Vardec2");  // at the index the shell gave
  EXPECT_EQ(top[1].id, 109u);

  // What each submenu holds: text (Windows-1250 bytes), id, and the texts of its own submenu.
  struct Row {
    std::string text;
    UINT id;
    std::vector<std::pair<std::string, UINT>> children;
  } rows[] = {
      {"Info", 105, {}},
      {"Miniatura", 106, {{"V\xFDpo\xE8" "et miniatury", 100}}},
      {"Base64", 107, {{"K\xF3" "dov\xE1n\xED", 101}, {"Dek\xF3" "dov\xE1n\xED", 102}}},
      {"Podpis", 108, {{"Podepsat extern\xEC", 103}, {"Ov\xEC\xF8it extern\xED podpis", 104}}},
  };
  const auto& vardec2 = MenuItems(top[1].submenu);
  ASSERT_EQ(vardec2.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].text);
    EXPECT_EQ(vardec2[i].text, rows[i].text);
    EXPECT_EQ(vardec2[i].id, rows[i].id);
    EXPECT_EQ(vardec2[i].state, MFS_ENABLED);
    const auto& children = MenuItems(vardec2[i].submenu);
    ASSERT_EQ(children.size(), rows[i].children.size());
    EXPECT_EQ(vardec2[i].submenu == nullptr, rows[i].children.empty());
    for (std::size_t c = 0; c < children.size(); ++c) {
      EXPECT_EQ(children[c].text, rows[i].children[c].first);
      EXPECT_EQ(children[c].id, rows[i].children[c].second);
      EXPECT_EQ(children[c].state, MFS_ENABLED);
      EXPECT_EQ(children[c].submenu, nullptr);
    }
  }
  // Choosing a command changes nothing; no command has a help text or verb.
  CMINVOKECOMMANDINFO invoke{};
  invoke.cbSize = sizeof invoke;
  EXPECT_EQ(handler.menu->InvokeCommand(&invoke), S_OK);
  char text[64] = "";
  EXPECT_EQ(handler.menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, text, sizeof text),
            E_INVALIDARG);
  EXPECT_EQ(GetMenuItemCount(shell.get()), 3);
}

TEST(PalvexShellTest, NothingIsAddedForTheDefaultItemOrTooFewIds) {
  Handler handler;
  struct Row {
    const char* why;
    UINT first, last, flags;
    HRESULT result;
  } rows[] = {
      {"the default item only", 100, 200, CMF_DEFAULTONLY, 0},
      {"nine ids granted", 100, 108, CMF_NORMAL, 0},
      {"the last id before the first", 100, 50, CMF_NORMAL, 0},
      {"exactly ten ids granted", 100, 109, CMF_NORMAL, 10},
      {"ids up to the top of the range", 0xFFFFFFF6u, 0xFFFFFFFFu, CMF_NORMAL, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    platform::com::OwnedMenu shell(CreatePopupMenu());
    EXPECT_EQ(handler.menu->QueryContextMenu(shell.get(), 0, row.first, row.last, row.flags),
              row.result);
    EXPECT_EQ(GetMenuItemCount(shell.get()), row.result == 0 ? 0 : 1);
  }
}

// Outer: an object that aggregates Palvex, answering IPalvex through the inner object.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  IUnknown* inner = nullptr;
  ULONG refs = 1;
};

TEST(PalvexAggregationTest, TheOuterObjectReachesIPalvexAndTheCountsBalance) {
  const LONG locks_before = vardec::ModuleLocks().count();
  IClassFactory* factory = nullptr;
  ASSERT_EQ(platform::com::ClassFactory<CPalvex>::Create(vardec::ModuleLocks(), IID_IClassFactory,
                                                         reinterpret_cast<void**>(&factory)),
            S_OK);
  Outer outer;
  void* refused = &outer;
  // Aggregation asks for the inner unknown, nothing else.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IPalvex, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  factory->Release();
  EXPECT_EQ(outer.refs, 1u);

  IPalvex* palvex = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IPalvex, reinterpret_cast<void**>(&palvex)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the inner face's reference belongs to the outer object
  // The identity is the outer object's; its faces delegate.
  IUnknown* identity = nullptr;
  ASSERT_EQ(palvex->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  IContextMenu* menu = nullptr;
  ASSERT_EQ(palvex->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  EXPECT_EQ(outer.refs, 4u);
  SHORT major = 0;
  EXPECT_EQ(palvex->get_VersionMajor(&major), S_OK);  // the entries work through the aggregate
  EXPECT_EQ(major, 5);
  EXPECT_EQ(menu->Release(), 3u);
  EXPECT_EQ(identity->Release(), 2u);
  EXPECT_EQ(palvex->Release(), 1u);
  // The inner unknown is the inner object's own: its count is apart from the outer's.
  IUnknown* inner_again = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner_again)),
            S_OK);
  EXPECT_EQ(inner_again, outer.inner);
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(inner_again->Release(), 1u);
  // The last inner reference frees the inner object and its lock on the module.
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(vardec::ModuleLocks().count(), locks_before);
}

TEST(PalvexAggregationTest, APlainObjectAnswersIUnknownWithItsFirstFace) {
  Handler handler;
  IUnknown* identity = nullptr;
  IPalvex* palvex = nullptr;
  ASSERT_EQ(handler.menu->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  ASSERT_EQ(handler.init->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&palvex)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(palvex));
  EXPECT_EQ(palvex->Release(), 3u);  // init, menu and identity remain
  EXPECT_EQ(identity->Release(), 2u);
}

}  // namespace
