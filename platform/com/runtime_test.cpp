// Run-time parts that need no registry: apartments, random GUIDs, task memory and the running
// object table.
#include "platform/com/runtime.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>

namespace {

// The test body runs on a new thread so its apartment count starts at zero. The first entry gives
// S_OK and a second entry with the same model gives S_FALSE. A different model gives
// RPC_E_CHANGED_MODE and is not counted, since two CoUninitialize calls are then enough to leave.
TEST(ApartmentTest, CountsPerThreadAndKeepsTheModel) {
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    // Left completely, so a new model may be chosen.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Another thread has its own apartment.
    std::thread([] {
      // This inner thread never entered an apartment, so it is refused with CO_E_NOTINITIALIZED
      // even though the thread that started it is in one.
      IUnknown* unk = nullptr;
      EXPECT_EQ(GetActiveObject(GUID_NULL, nullptr, &unk), CO_E_NOTINITIALIZED);
    }).join();
    CoUninitialize();
    CoUninitialize();  // one too many is harmless
  }).join();
  // Back on the test's own thread: a non-null reserved pointer, or a flag value that names neither
  // model, is rejected with E_INVALIDARG.
  int reserved = 0;
  EXPECT_EQ(CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
}

TEST(CoCreateGuidTest, VersionFourAsPythonReadsIt) {
  // Collecting the text forms in a set makes any repeated GUID among the 200 show up as a smaller
  // size.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    seen.insert(platform::GuidToString(g, false));
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);

  GUID g{};
  ASSERT_EQ(CoCreateGuid(&g), S_OK);
  // Python's uuid module reads the version and variant bits, as a check that does not rest on the
  // platform's own GUID parsing.
  const testing_support::ProcessResult python = testing_support::RunProcess(
      {"python3", "-c",
       "import sys,uuid;u=uuid.UUID(sys.argv[1]);print(u.version, u.variant == uuid.RFC_4122)",
       platform::GuidToString(g, false)});
  ASSERT_EQ(python.exit_code, 0) << python.err;
  EXPECT_EQ(python.out, "4 True\n");
}

TEST(TaskMemoryTest, AllocatesAndFrees) {
  void* p = CoTaskMemAlloc(16);
  ASSERT_NE(p, nullptr);
  p = CoTaskMemRealloc(p, 64);
  ASSERT_NE(p, nullptr);
  CoTaskMemFree(p);
  // Freeing null must simply return.
  CoTaskMemFree(nullptr);
}

// An object that counts its references.
class Counted final : public IUnknown {
 public:
  // Counted starts at one reference and Release never deletes, since each instance lives on the
  // stack. The tests read refs to see how many references the running object table holds.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
};

// The two class ids differ only in their last byte, so the table has to compare the whole GUID.
constexpr CLSID kClassA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kClassB = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

TEST(RunningObjectTableTest, RegisterFindRevoke) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  Counted first, second, weak;
  IUnknown* found = nullptr;
  EXPECT_EQ(GetActiveObject(kClassA, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(found, nullptr);

  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(RegisterActiveObject(&first, kClassA, ACTIVEOBJECT_STRONG, &c1), S_OK);
  EXPECT_EQ(first.refs, 2u);  // a strong entry holds a reference
  // A second strong registration under the same class is still accepted, with a success code that
  // says one exists, and it gets its own cookie.
  EXPECT_EQ(RegisterActiveObject(&second, kClassA, ACTIVEOBJECT_STRONG, &c2),
            MK_S_MONIKERALREADYREGISTERED);
  ASSERT_EQ(RegisterActiveObject(&weak, kClassB, ACTIVEOBJECT_WEAK, &c3), S_OK);
  // A weak entry takes no reference.
  EXPECT_EQ(weak.refs, 1u);
  EXPECT_NE(c1, c2);

  ASSERT_EQ(GetActiveObject(kClassA, nullptr, &found), S_OK);
  EXPECT_EQ(found, &first);  // the first registration stays the one found
  // GetActiveObject added a reference, so it is dropped to keep the counts checked below exact.
  found->Release();
  ASSERT_EQ(GetActiveObject(kClassB, nullptr, &found), S_OK);
  EXPECT_EQ(found, &weak);
  found->Release();

  // Revoking the first cookie releases its reference, and the remaining registration of kClassA
  // becomes the one found.
  EXPECT_EQ(RevokeActiveObject(c1, nullptr), S_OK);
  EXPECT_EQ(first.refs, 1u);
  ASSERT_EQ(GetActiveObject(kClassA, nullptr, &found), S_OK);
  EXPECT_EQ(found, &second);
  found->Release();
  // A cookie that was already revoked is rejected.
  EXPECT_EQ(RevokeActiveObject(c1, nullptr), E_INVALIDARG);
  EXPECT_EQ(RevokeActiveObject(c2, nullptr), S_OK);
  EXPECT_EQ(RevokeActiveObject(c3, nullptr), S_OK);
  EXPECT_EQ(GetActiveObject(kClassA, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(second.refs, 1u);
  // A null object is refused before anything is registered.
  EXPECT_EQ(RegisterActiveObject(nullptr, kClassA, 0, &c1), E_INVALIDARG);
  CoUninitialize();
}

}  // namespace
