// HandlerRegistry: the one seam by which a side of the module hands its handlers to another. The
// create and decode dispatchers find each operation's handler in a registry, and signing finds the
// step that completes a signature in one; a side that comes later (time stamps, CAdES, attaching)
// adds its entries with a static Registration in a file of its own, built when the module loads
// (the module links every part whole).
#pragma once

#include <algorithm>
#include <vector>

#include "platform/win_types.h"

namespace vardec {

template <class Fn>
class HandlerRegistry {
 public:
  // Add: `fn` handles `key` from now on; a later Add for the same key replaces it.
  void Add(DWORD key, Fn fn) {
    Remove(key);
    entries_.push_back({key, fn});
  }
  // Remove: `key` has no handler any more.
  void Remove(DWORD key) {
    std::erase_if(entries_, [key](const Entry& e) { return e.key == key; });
  }
  // Find: the handler of `key`, or null when none was added.
  Fn Find(DWORD key) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [key](const Entry& e) { return e.key == key; });
    return it == entries_.end() ? nullptr : it->fn;
  }

 private:
  struct Entry {
    DWORD key;
    Fn fn;
  };
  std::vector<Entry> entries_;
};

// Registration: adds one handler to a registry when it is built; a side's static object.
template <class Fn>
struct Registration {
  Registration(HandlerRegistry<Fn>& registry, DWORD key, Fn fn) { registry.Add(key, fn); }
};

}  // namespace vardec
