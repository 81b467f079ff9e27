// Releasing a storage medium.
#include "platform/com/data_object.h"

// An owner object, when set, is released instead of freeing hGlobal. Clearing the fields
// afterwards makes a second call do nothing.
extern "C" void ReleaseStgMedium(STGMEDIUM* pmedium) {
  if (pmedium == nullptr) return;
  if (pmedium->pUnkForRelease != nullptr) {
    pmedium->pUnkForRelease->Release();
  } else if (pmedium->tymed == TYMED_HGLOBAL) {
    GlobalFree(pmedium->hGlobal);
  }
  pmedium->tymed = TYMED_NULL;
  pmedium->hGlobal = nullptr;
  pmedium->pUnkForRelease = nullptr;
}
