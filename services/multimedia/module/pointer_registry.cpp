/*
 * Keeps a mutex-guarded map from address to type and free function, so that a number coming back
 * can be checked before anything is freed. hand_out fills the map; take_back and forget remove the
 * entry under the lock, so a second release of the same number finds nothing. The destructor frees
 * what is still recorded.
 */
#include "services/multimedia/module/pointer_registry.h"

#include <cwctype>
#include <optional>
#include <string>

#include "common/log/log_manager.h"

namespace mev::svc::multimedia {

namespace {

bool equal_without_case(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != L'\0'; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  // Both texts must end together: L"avframe" matches L"AVFrame", while L"AVFram" stops at i = 6
  // with b[6] still L'e' and fails.
  return i == a.size() && b[i] == L'\0';
}

std::optional<Pointer_Type> type_of(const std::wstring& text) {
  if (equal_without_case(text, L"AVFrame")) return Pointer_Type::FRAME;
  if (equal_without_case(text, L"IplImage")) return Pointer_Type::IMAGE;
  return std::nullopt;
}

}  // namespace

Pointer_Registry& Pointer_Registry::instance() {
  static Pointer_Registry registry;
  return registry;
}

Pointer_Registry::~Pointer_Registry() {
  // What the window layer never gave back is freed with the engine.
  for (auto& [address, entry] : entries_) {
    if (entry.free_function) entry.free_function(reinterpret_cast<void*>(address));
  }
}

int64_t Pointer_Registry::hand_out(Pointer_Type type, void* address, Free_Function free_function) {
  const auto key = static_cast<int64_t>(reinterpret_cast<std::intptr_t>(address));
  if (key == 0) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  // An address recorded again keeps only the latest type and free function; the earlier function
  // is dropped uncalled.
  entries_[key] = Entry{type, std::move(free_function)};
  return key;
}

bool Pointer_Registry::take_back(const std::wstring& type_text, int64_t address) {
  const std::optional<Pointer_Type> type = type_of(type_text);
  if (!type || address == 0) return false;
  Free_Function free_function;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = entries_.find(address);
    // A wrong type leaves the entry in place, so a later call with the right type can still free
    // it.
    if (found == entries_.end() || found->second.type != *type) {
      bo_log(bo::common::LM_WARNING,
             "Pointer_Registry::take_back: ignored an address that was not handed out: %lld\n",
             static_cast<long long>(address));
      return false;
    }
    // Moved out because erase destroys the entry, and called after the lock is released, so a free
    // function may use the registry without deadlocking.
    free_function = std::move(found->second.free_function);
    entries_.erase(found);
  }
  if (free_function) free_function(reinterpret_cast<void*>(static_cast<std::intptr_t>(address)));
  return true;
}

bool Pointer_Registry::forget(int64_t address) {
  Free_Function free_function;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = entries_.find(address);
    if (found == entries_.end()) return false;
    free_function = std::move(found->second.free_function);
    entries_.erase(found);
  }
  if (free_function) free_function(reinterpret_cast<void*>(static_cast<std::intptr_t>(address)));
  return true;
}

std::size_t Pointer_Registry::outstanding() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace mev::svc::multimedia
