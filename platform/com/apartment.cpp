// Apartments as per-thread bookkeeping: how often the thread entered, and in which model.
#include "platform/com/runtime.h"
#include "platform/com/runtime_internal.h"

namespace {

// Apartment: the calling thread's count of CoInitializeEx calls that succeeded and are not yet
// matched by CoUninitialize, and the model the first of them chose.
struct Apartment {
  int entries = 0;
  bool single_threaded = false;
};

thread_local Apartment t_apartment;

constexpr DWORD kKnownFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit) {
  // A non-null reserved pointer or any bit outside kKnownFlags is refused before the thread's
  // state is touched.
  if (pvReserved != nullptr || (dwCoInit & ~kKnownFlags) != 0) return E_INVALIDARG;
  bool single = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  // A nested call must ask for the same model; a mismatch is refused and not counted, so the
  // caller has no CoUninitialize to make for it.
  if (t_apartment.entries > 0) {
    if (t_apartment.single_threaded != single) return RPC_E_CHANGED_MODE;
    ++t_apartment.entries;
    return S_FALSE;
  }
  t_apartment.entries = 1;
  t_apartment.single_threaded = single;
  return S_OK;
}

HRESULT CoInitialize(void* pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
  // Extra calls at zero are ignored, so the count never goes negative.
  if (t_apartment.entries > 0) --t_apartment.entries;
}

namespace platform::com::internal {

bool ApartmentEntered() { return t_apartment.entries > 0; }

}  // namespace platform::com::internal
