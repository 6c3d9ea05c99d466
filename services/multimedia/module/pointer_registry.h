#pragma once
// Addresses the engine hands to the window layer (thumbnail images and
// frames) and takes back with "multimedia.release_pointer". Only an address
// that was handed out and not yet taken back is freed, and only once; any
// other address is ignored and logged.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace mev::svc::multimedia {

enum class Pointer_Type {
  FRAME,  // "AVFrame"
  IMAGE,  // "IplImage": a thumbnail record
};

class Pointer_Registry {
 public:
  using Free_Function = std::function<void(void* address)>;

  static Pointer_Registry& instance();

  Pointer_Registry() = default;
  ~Pointer_Registry();
  Pointer_Registry(const Pointer_Registry&) = delete;
  Pointer_Registry& operator=(const Pointer_Registry&) = delete;

  // Records an address about to be handed out; free_function frees it when
  // it comes back. Returns the address as the 64-bit number sent out.
  int64_t hand_out(Pointer_Type type, void* address, Free_Function free_function);

  // Frees an address handed back with its type text ("AVFrame" or
  // "IplImage", compared without case). False, with nothing freed, for an
  // unknown type, a zero address, or one not (or no longer) handed out as
  // that type.
  bool take_back(const std::wstring& type_text, int64_t address);

  // Frees an address the engine kept after all (never sent); true when it
  // was recorded.
  bool forget(int64_t address);

  std::size_t outstanding() const;

 private:
  struct Entry {
    Pointer_Type type;
    Free_Function free_function;
  };

  mutable std::mutex lock_;
  std::map<int64_t, Entry> entries_;
};

}  // namespace mev::svc::multimedia
