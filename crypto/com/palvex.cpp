// CPalvex: reference counting, QueryInterface and the IPalvex entries, each forwarding to its
// engine operation under the front-door lock and turning the result into an HRESULT by its rule.
#include "crypto/com/palvex.h"

#include <new>

#include "crypto/com/front_door.h"
#include "crypto/com/palvex_ops.h"

namespace {

// AnyNull: whether one of the out-pointers is null.
template <typename... P>
bool AnyNull(P*... pointers) {
  return ((pointers == nullptr) || ...);
}

}  // namespace

CPalvex::CPalvex() : module_lock_(vardec::ModuleLocks()), controlling_(&inner_) {}

CPalvex::CPalvex(IUnknown* outer) : module_lock_(vardec::ModuleLocks()), controlling_(outer) {}

HRESULT STDMETHODCALLTYPE CPalvex::Inner::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  IUnknown* face = nullptr;
  if (riid == IID_IUnknown) {
    // An outer object holds the inner unknown itself; a plain object answers with its first face.
    const bool aggregated = object_.controlling_ != this;
    face = aggregated ? static_cast<IUnknown*>(this) : static_cast<IPalvex*>(&object_);
  } else if (riid == IID_IPalvex || riid == IID_IDispatch) {
    face = static_cast<IPalvex*>(&object_);
  } else if (riid == IID_IShellExtInit) {
    face = static_cast<IShellExtInit*>(&object_);
  } else if (riid == IID_IContextMenu) {
    face = static_cast<IContextMenu*>(&object_);
  }
  *ppvObject = face;
  if (face == nullptr) return E_NOINTERFACE;
  face->AddRef();  // a face's reference goes to the controlling unknown
  return S_OK;
}

ULONG STDMETHODCALLTYPE CPalvex::Inner::AddRef() {
  return static_cast<ULONG>(object_.refs_.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG STDMETHODCALLTYPE CPalvex::Inner::Release() {
  LONG left = object_.refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete &object_;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CPalvex::QueryInterface(REFIID riid, void** ppvObject) {
  return controlling_->QueryInterface(riid, ppvObject);
}

ULONG STDMETHODCALLTYPE CPalvex::AddRef() { return controlling_->AddRef(); }

ULONG STDMETHODCALLTYPE CPalvex::Release() { return controlling_->Release(); }

// Rule 1: the operation's value goes into the value out-pointer; the entry succeeds.
#define VD_RULE_R1(entry, args, outs, ret) \
  if (AnyNull outs) return E_POINTER;      \
  vardec::FrontDoor door;                  \
  *ret = vardec::face::entry args;         \
  return S_OK;
// Rule 2: a text getter that succeeds whatever the operation returns.
#define VD_RULE_R2(entry, args, outs, ret) \
  if (AnyNull outs) return E_POINTER;      \
  vardec::FrontDoor door;                  \
  vardec::face::entry args;                \
  return S_OK;
// Rule 3: S_OK for 0, E_FAIL for any message number.
#define VD_RULE_R3(entry, args, outs, ret) \
  if (AnyNull outs) return E_POINTER;      \
  vardec::FrontDoor door;                  \
  return vardec::face::entry args == 0 ? S_OK : E_FAIL;
// Rule 3 with a local integer that reaches the caller whatever the result.
#define VD_RULE_RL(entry, args, outs, ret) \
  if (AnyNull outs) return E_POINTER;      \
  vardec::FrontDoor door;                  \
  INT local = 0;                           \
  LONG result = vardec::face::entry args;  \
  *ret = local;                            \
  return result == 0 ? S_OK : E_FAIL;

// Nothing thrown inside the engine crosses the interface.
#define VD_ENTRY(kind, disp, entry, id, rule, exp, com, eng, comargs, expargs, comouts, expouts, \
                 ret, work)                                                                      \
  HRESULT STDMETHODCALLTYPE CPalvex::entry com {                                                 \
    try {                                                                                        \
      VD_RULE_##rule(entry, comargs, comouts, ret)                                               \
    } catch (const std::bad_alloc&) {                                                            \
      return E_OUTOFMEMORY;                                                                      \
    } catch (...) {                                                                              \
      return E_UNEXPECTED;                                                                       \
    }                                                                                            \
  }
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY
