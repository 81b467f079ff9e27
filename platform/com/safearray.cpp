// One-dimensional byte arrays: descriptor, element type and data in one malloc block.
#include "platform/com/safearray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/variant.h"

namespace {

// The block: the element type sits just before the descriptor (as FADF_HAVEVARTYPE promises),
// the data follows it.
struct ArrayBlock {
  VARTYPE vt;
  // The alignas gives the whole block max_align_t alignment, so sizeof(ArrayBlock) is a multiple
  // of it. The data placed at that offset is therefore aligned for any type, and vt sits in the
  // padding just before the descriptor.
  alignas(std::max_align_t) SAFEARRAY descriptor;
};

// Larger element counts are refused with null before anything is allocated.
constexpr ULONG kMaxElements = 0x7FFFFFF0u;

// Valid only for descriptors made by SafeArrayCreateVector: it steps back from the descriptor by
// its offset to reach the start of the block.
ArrayBlock* BlockOf(SAFEARRAY* psa) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(psa) -
                                       offsetof(ArrayBlock, descriptor));
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  if (vt != VT_UI1 || cElements > kMaxElements) return nullptr;
  size_t total = sizeof(ArrayBlock) + cElements;
  // calloc zero-fills, so the data bytes of a new array start as zero.
  void* raw = std::calloc(1, total);
  if (raw == nullptr) return nullptr;
  auto* block = new (raw) ArrayBlock{};
  block->vt = vt;
  SAFEARRAY& sa = block->descriptor;
  sa.cDims = 1;
  sa.fFeatures = FADF_HAVEVARTYPE;
  sa.cbElements = 1;
  sa.cLocks = 0;
  // The data follows the block directly; for example, 3 elements allocate sizeof(ArrayBlock) + 3
  // bytes.
  sa.pvData = static_cast<char*>(raw) + sizeof(ArrayBlock);
  sa.rgsabound[0].cElements = cElements;
  sa.rgsabound[0].lLbound = lLbound;
  return &sa;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (cDims != 1 || rgsabound == nullptr) return nullptr;
  // Only the first bound is read, since cDims must be 1.
  return SafeArrayCreateVector(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  // An array whose data is still accessed is not freed, so a pointer from SafeArrayAccessData
  // stays valid until the matching Unaccess.
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  ArrayBlock* block = BlockOf(psa);
  block->~ArrayBlock();
  std::free(block);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  // The copy takes its element type from the source block and starts unlocked, whatever the
  // source's lock count.
  SAFEARRAY* copy = SafeArrayCreateVector(BlockOf(psa)->vt, psa->rgsabound[0].lLbound,
                                          psa->rgsabound[0].cElements);
  if (copy == nullptr) return E_OUTOFMEMORY;
  if (psa->rgsabound[0].cElements != 0) {
    std::memcpy(copy->pvData, psa->pvData, psa->rgsabound[0].cElements);
  }
  *ppsaOut = copy;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  // Each access adds one lock, and each must be undone by SafeArrayUnaccessData before the array
  // can be destroyed.
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  // Since every array here has cDims 1, only nDim 1 passes this check.
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[0];
  *plUbound = static_cast<LONG>(static_cast<LONGLONG>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = BlockOf(psa)->vt;
  return S_OK;
}
