#pragma once
// The record that a module's startup function fills and the host keeps for
// every module in its table, plus the two entry shapes that cross module
// borders. The host and every plug-in file share this layout: text fields
// sit at fixed offsets; pointer fields are 8 bytes wide and aligned.

#include <cstddef>
#include <cstdint>

#include "common/version/version.h"

// Every module's message entry: message text and four words whose meaning
// belongs to the message; 0 or more is success, -1 failure.
using Module_Callback = int (*)(const char* message, std::intptr_t p1, std::intptr_t p2,
                                std::intptr_t p3, std::intptr_t p4);
// The host's entry, through which a module sends every message.
using Host_Entry = Module_Callback;

struct Module_Descriptor;
// Fills the descriptor for one module index; 0 when it did, -1 otherwise.
using Module_Startup = int (*)(Module_Descriptor* descriptor, int index);

struct Module_Descriptor {
  static constexpr int FLAG_CALLBACK = 0x10;           // the host asks for a callback
  static constexpr int FLAGS_SUPERSEDED = -101;        // lost to a newer same-name module
  static constexpr int FLAGS_SUPERSEDED_FIRST = -201;  // the same, for a file's first module
  static constexpr int32_t ORDER_SUPERSEDED = 100000002;
  static constexpr std::size_t PATH_MAX_BYTES = 510;

  Version version;    // major, minor, build, revision
  int32_t id;         // compared with a forced service id
  char family[32];    // "MEV" or "mev"
  char name[32];      // unique module name, the routing key
  char nick[256];     // display name
  char reserved[32];  // first byte 0
  char path[512];     // UTF-8 path of the file holding the module
  int32_t order;      // sort key of the life cycle and of broadcasts
  int32_t flags;      // host's flags in; the startup keeps FLAG_CALLBACK
  Module_Callback callback;
  Host_Entry host_entry;
  uint64_t handle;        // the plug-in file's handle; 0 for built-in modules
  int32_t first_of_file;  // 1 for index 0 of a plug-in file
  char extra[512];        // first byte 0
};

static_assert(sizeof(Version) == 8, "the version is four 16-bit parts");
static_assert(offsetof(Module_Descriptor, id) == 8);
static_assert(offsetof(Module_Descriptor, family) == 12);
static_assert(offsetof(Module_Descriptor, name) == 44);
static_assert(offsetof(Module_Descriptor, nick) == 76);
static_assert(offsetof(Module_Descriptor, reserved) == 332);
static_assert(offsetof(Module_Descriptor, path) == 364);
static_assert(offsetof(Module_Descriptor, order) == 876);
static_assert(offsetof(Module_Descriptor, flags) == 880);
static_assert(offsetof(Module_Descriptor, callback) % 8 == 0);
static_assert(offsetof(Module_Descriptor, handle) % 8 == 0);
static_assert(sizeof(Module_Descriptor) > 1424);

// The one export of every plug-in file.
extern "C" __attribute__((visibility("default"))) int EBOStartup(Module_Descriptor* descriptor,
                                                                 int index);
