// The running object table, process-local: one entry per registration, found by class.
#include <mutex>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/com/runtime_internal.h"

namespace {

// One registration. A strong entry holds a reference that RevokeActiveObject releases; a weak one
// holds a bare pointer.
struct RunningObject {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  bool strong;  // holds a reference
};

struct RunningObjectTable {
  std::mutex mutex;
  std::vector<RunningObject> entries;
  // Cookies start at 1, and the wrap check below keeps 0 from ever being issued.
  DWORD next_cookie = 1;
};

RunningObjectTable& Table() {
  // Allocated and never deleted, so the table outlives static destruction.
  static RunningObjectTable* table = new RunningObjectTable;
  return *table;
}

}  // namespace

HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister) {
  if (punk == nullptr || pdwRegister == nullptr) return E_INVALIDARG;
  if ((dwFlags & ~ACTIVEOBJECT_WEAK) != 0) return E_INVALIDARG;
  if (!platform::com::internal::ApartmentEntered()) return CO_E_NOTINITIALIZED;
  bool strong = (dwFlags & ACTIVEOBJECT_WEAK) == 0;
  RunningObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  bool taken = false;
  // A class that is already registered is still added. The new entry goes after the old one, so
  // GetActiveObject keeps finding the earlier registration.
  for (const RunningObject& e : table.entries) taken = taken || e.clsid == rclsid;
  DWORD cookie = table.next_cookie++;
  // After 0xFFFFFFFF the counter wraps to 0 and is reset to 1.
  if (table.next_cookie == 0) table.next_cookie = 1;
  if (strong) punk->AddRef();
  table.entries.push_back({cookie, rclsid, punk, strong});
  *pdwRegister = cookie;
  return taken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT RevokeActiveObject(DWORD dwRegister, void* pvReserved) {
  IUnknown* to_release = nullptr;
  {
    RunningObjectTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.entries.begin();
    while (it != table.entries.end() && it->cookie != dwRegister) ++it;
    // Unknown cookies, including ones already revoked, give E_INVALIDARG.
    if (it == table.entries.end()) return E_INVALIDARG;
    if (it->strong) to_release = it->object;
    table.entries.erase(it);
  }
  // Outside the lock: the last Release may run a destructor that uses the table.
  if (to_release != nullptr) to_release->Release();
  return S_OK;
}

HRESULT GetActiveObject(REFCLSID rclsid, void* pvReserved, IUnknown** ppunk) {
  if (ppunk == nullptr) return E_INVALIDARG;
  *ppunk = nullptr;
  if (!platform::com::internal::ApartmentEntered()) return CO_E_NOTINITIALIZED;
  RunningObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Returns the first match in registration order.
  for (const RunningObject& e : table.entries) {
    if (e.clsid == rclsid) {
      // The AddRef happens under the lock, so a concurrent revoke cannot release the object
      // between finding it and taking the reference.
      e.object->AddRef();
      *ppunk = e.object;
      return S_OK;
    }
  }
  return MK_E_UNAVAILABLE;
}
