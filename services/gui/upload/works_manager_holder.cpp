/*
 * Both functions work on one static registration: the getter fills it on demand, the installer
 * swaps it, so a reference from the getter must not be kept across an install, which may delete
 * the record.
 */
#include "services/gui/upload/works_manager_holder.h"

#include <memory>

namespace {

struct Registration {
  WorksManagerHolder* holder = nullptr;
  bool owned = false;
};

Registration& registration() {
  static Registration r;
  return r;
}

// The record made here; it lives until process exit.
std::unique_ptr<WorksManagerHolder>& ownHolder() {
  static std::unique_ptr<WorksManagerHolder> own;
  return own;
}

}  // namespace

WorksManagerHolder& worksManagerHolder() {
  Registration& r = registration();
  if (!r.holder) {
    ownHolder() = std::make_unique<WorksManagerHolder>();
    r.holder = ownHolder().get();
    r.owned = true;
  }
  return *r.holder;
}

void installWorksManagerHolder(WorksManagerHolder* holder, bool owned) {
  Registration& r = registration();
  if (r.holder == holder) {
    r.owned = owned;
    return;
  }
  if (r.owned) {
    // The record made here belongs to a unique_ptr; a plain delete would free it twice.
    if (r.holder == ownHolder().get()) {
      ownHolder().reset();
    } else {
      delete r.holder;
    }
  }
  r.holder = holder;
  r.owned = holder ? owned : false;
}
