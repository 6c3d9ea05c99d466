// The module table of the state machine: built-in modules and plug-in
// files are registered, superseded by newer same-name modules, filtered by
// a forced service, and sorted by their order value.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "common/fs/module_path.h"
#include "common/log/log_manager.h"
#include "common/platform/shared_library.h"
#include "host/sm/builtin_modules.h"
#include "host/sm/host_options.h"
#include "host/sm/plugin_file_check.h"
#include "host/sm/sm.h"
#include "host/sm/upgrade_plugins.h"

namespace mev::sm {
namespace {

// Taking the array by reference lets N be the field's own size; a plain pointer would not compile
// here.
template <std::size_t N>
void terminate_text(char (&field)[N]) {
  field[N - 1] = '\0';
}

bool is_plugin_file_name(const std::string& name) {
  static const std::string prefix = "mev_";
  static const std::string suffix = ".so";
  // The strict length test keeps the subtraction below from wrapping and refuses the bare
  // "mev_.so", whose 7 characters are only prefix and suffix.
  return name.size() > prefix.size() + suffix.size() &&
         name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Plug-in files of a folder, by name, so the load order does not depend on
// the file system.
std::vector<std::string> plugin_files(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that is missing or cannot be read counts as one without plug-ins, not as a failure.
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (is_plugin_file_name(name)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The window module: a run whose folder holds its file has no use without
// it (the services only serve the window).
const char* const WINDOW_MODULE = "gui";
const char* const WINDOW_FILE = "mev_gui.so";

}  // namespace

bool SM::table_locking() {
  // Relaxed order is enough because the flag stands alone; no other data is published through it.
  return Host_Options::instance().lock_sm.load(std::memory_order_relaxed);
}

// Gives each field a defined value before the startup function sees the descriptor, so a module
// may fill in only what it needs. A name left empty makes register_startup skip that index.
void prefill_descriptor(Module_Descriptor* descriptor, int flags, uint64_t handle,
                        Host_Entry host_entry, int first_of_file) {
  descriptor->flags = flags;
  descriptor->host_entry = host_entry;
  descriptor->handle = handle;
  descriptor->first_of_file = first_of_file;
  descriptor->version = Version();
  descriptor->id = 0;
  descriptor->order = 0;
  descriptor->callback = nullptr;
  descriptor->family[0] = '\0';
  descriptor->name[0] = '\0';
  descriptor->nick[0] = '\0';
  descriptor->reserved[0] = '\0';
  descriptor->path[0] = '\0';
  descriptor->extra[0] = '\0';
}

bool descriptor_order_less(const Module_Descriptor& a, const Module_Descriptor& b) {
  return a.order < b.order;
}

// Returns the count after the change. A handle not seen before starts at 0, so a delta of 0 simply
// reads the count.
int SM::add_dll_ref(uint64_t handle, int delta) {
  Table_Guard guard(*this);
  int& count = handle_refs_[handle];
  count += delta;
  return count;
}

// Asks the startup function for modules 0, 1, 2 and so on until it returns a negative result, at
// most 100 times. Returns how many descriptors were appended, or -1 when there were none.
// Superseded descriptors are appended and counted too, so a file whose modules all lost still
// returns a positive number and is left for load_modules to unload.
int SM::register_startup(const std::string& path, Module_Startup startup, uint64_t handle,
                         int option) {
  if (!startup) return -1;
  const int flags = Host_Options::instance().plugin_flags;
  int appended = 0;
  for (int index = 0; index < 100; ++index) {
    Module_Descriptor descriptor{};
    // Only index 0 of a loaded file is marked as the first of its file; built-in modules come with
    // handle 0 and never get the mark here.
    prefill_descriptor(&descriptor, flags, handle, &host_entry,
                       handle != 0 && option != 0 && index == 0 ? 1 : 0);
    // The path is written before the startup call so the module can read it there; a longer one is
    // cut to PATH_MAX_BYTES.
    const std::size_t path_bytes = std::min(path.size(), Module_Descriptor::PATH_MAX_BYTES);
    std::memcpy(descriptor.path, path.data(), path_bytes);
    descriptor.path[path_bytes] = '\0';

    int result;
    // An exception ends the list just as a negative result does, and the modules appended at
    // earlier indexes stay registered.
    try {
      result = startup(&descriptor, index);
    } catch (...) {
      bo_log(bo::common::LM_ERROR, "SM::register_startup: the startup of %s failed\n",
             path.c_str());
      result = -1;
    }
    if (result < 0) break;
    // A module may fill a text field to its last byte; the host reads them
    // as NUL-terminated texts.
    terminate_text(descriptor.family);
    terminate_text(descriptor.name);
    terminate_text(descriptor.nick);
    terminate_text(descriptor.reserved);
    terminate_text(descriptor.path);
    terminate_text(descriptor.extra);
    // An unnamed descriptor is dropped, but the loop goes on to the next index.
    if (descriptor.name[0] == '\0') continue;

    // add_dll_ref takes the guard again while it is held here, so one thread must be able to enter
    // it twice.
    Table_Guard guard(*this);
    for (Module_Descriptor& entry : table_) {
      // Entries with negative flags have already lost and take no further part in the comparison.
      if (entry.flags < 0 || std::strcmp(entry.name, descriptor.name) != 0) continue;
      Module_Descriptor& loser =
          Version::not_newer(descriptor.version, entry.version) ? descriptor : entry;
      // Only a module that was counted for its file gives its count back.
      const bool counted = loser.flags >= 1 && &loser != &descriptor;
      // The loser stays in the table without a callback, so next_module passes over it. Negative
      // flags also keep an incoming loser from being counted below.
      loser.callback = nullptr;
      loser.flags = loser.first_of_file == 1 ? Module_Descriptor::FLAGS_SUPERSEDED_FIRST
                                             : Module_Descriptor::FLAGS_SUPERSEDED;
      loser.order = Module_Descriptor::ORDER_SUPERSEDED;
      if (counted) add_dll_ref(loser.handle, -1);
      bo_log(bo::common::LM_INFO, "SM::register_startup: %s of %s superseded\n", loser.name,
             loser.path);
    }
    table_.push_back(descriptor);
    ++appended;
    // Only modules with flags of 1 or more hold their file loaded. A file whose modules all come
    // back with flags 0 has a count of 0, and load_modules unloads it.
    if (descriptor.flags >= 1) add_dll_ref(handle, +1);
  }
  return appended >= 1 ? appended : -1;
}

int SM::scan_folder(const std::string& folder, int option) {
  return scan_folder_checked(folder, option, false);
}

// Returns the number of files that registered something, not the number of modules. With check_dll
// at 0 no plug-in file is loaded from either folder and only the built-in modules remain.
int SM::scan_folder_checked(const std::string& folder, int option, bool upgrade) {
  if (Host_Options::instance().check_dll == 0) return 0;
  const std::string base = folder.empty() ? std::string(".") : folder;
  if (upgrade && !upgrade_folder_trusted(base)) return 0;
  int registered = 0;
  for (const std::string& name : plugin_files(base)) {
    const std::string path = base + "/" + name;
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted; a folder or a dangling link of
    // a matching name is passed over without a failure entry.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // This has to come before load_library, because loading a shared object already runs its
    // initialisers.
    if (upgrade && !upgrade_plugin_verified(path)) {
      bo_log(bo::common::LM_WARNING, "SM::scan_folder: %s is not a verified upgrade, skipped\n",
             path.c_str());
      continue;
    }
    // Set before the checks below, so that a window file which then fails to load is still
    // reported by missing_window_module.
    if (name == WINDOW_FILE) window_file_seen_ = true;
    // A file rewritten in place between this check and the load (or while
    // loaded) can still fault on its mapped pages; no check before the load
    // closes that, and loading through a descriptor would name the object
    // "/proc/self/fd/<n>" to dladdr, debuggers and the modules that find
    // their own file.
    if (const std::string fault = plugin_file_fault(path); !fault.empty()) {
      load_failures_.emplace_back(path, "does not load: " + fault);
      continue;
    }
    const uint64_t handle = bo::platform::load_library(path);
    if (!handle) {
      load_failures_.emplace_back(path, "does not load: " + bo::platform::library_error());
      continue;
    }
    auto startup =
        reinterpret_cast<Module_Startup>(bo::platform::library_symbol(handle, "EBOStartup"));
    if (!startup) {
      load_failures_.emplace_back(path, "has no EBOStartup: " + bo::platform::library_error());
      bo::platform::unload_library(handle);
      continue;
    }
    // Nothing was appended in this case, so no table entry refers to the handle and it can be
    // unloaded at once.
    if (register_startup(path, startup, handle, option) <= 0) {
      load_failures_.emplace_back(path, "registered no module");
      bo::platform::unload_library(handle);
      continue;
    }
    ++registered;
  }
  return registered;
}

// Leaves the list in place, since missing_window_module searches the same entries for its reason.
void SM::report_load_failures() {
  for (const auto& [path, why] : load_failures_)
    bo_log(bo::common::LM_ERROR, "SM::scan_folder: %s %s\n", path.c_str(), why.c_str());
}

// Returns an empty text when there is nothing to report: no window file was seen, a service is
// forced, or the window module is in the table.
std::string SM::missing_window_module() {
  if (!window_file_seen_ || Host_Options::instance().service_id != 0 ||
      find_module(WINDOW_MODULE, nullptr))
    return {};
  for (const auto& [path, why] : load_failures_) {
    const std::size_t slash = path.rfind('/');
    // Compares only the part after the last slash; in "/opt/aro/mev_gui.so" the slash is at 8 and
    // the comparison starts at 9.
    if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, WINDOW_FILE) ==
        0)
      return path + " " + why;
  }
  // Reached when the window file has no recorded failure and yet find_module accepts no entry of
  // the window module's name.
  return std::string(WINDOW_FILE) + " gave no window module";
}

// Registers everything first and settles it afterwards: filter by service, release unused files,
// then sort. The counts are final only once all folders are scanned, since a later file can
// supersede modules of an earlier one. Returns the table size, superseded entries included.
int SM::load_modules() {
  Host_Options& options = Host_Options::instance();
  load_failures_.clear();
  window_file_seen_ = false;
  const std::string exe_path = bo::utils::module_file_name();
  for (Module_Startup startup : builtins_overridden_ ? builtin_override_ : builtin_startups())
    register_startup(exe_path, startup, 0, 0);
  scan_folder_checked(options.exe_folder, 1, false);
  scan_folder_checked(options.upgrade_folder, 1, true);

  Table_Guard guard(*this);
  const uint32_t service_id = options.service_id;
  for (Module_Descriptor& entry : table_) {
    // A forced service silences the other modules of order above 1000: one of order 2000 with
    // another id loses its callback, while one of order 100 keeps it.
    if (service_id != 0 && static_cast<uint32_t>(entry.id) != service_id && entry.order > 1000) {
      entry.callback = nullptr;
      if (entry.handle && entry.flags >= 1) add_dll_ref(entry.handle, -1);
    }
  }
  for (Module_Descriptor& entry : table_) {
    // A superseded first entry drops to the plain mark while other modules of its file are still
    // counted.
    if (entry.flags < -200 && add_dll_ref(entry.handle, 0) > 0)
      entry.flags = Module_Descriptor::FLAGS_SUPERSEDED;
  }
  std::set<uint64_t> unloaded;
  for (Module_Descriptor& entry : table_) {
    if (!entry.handle || add_dll_ref(entry.handle, 0) >= 1) continue;
    // Entries of one file share a handle, so the set lets only the first of them unload it. The
    // others just clear their fields, as a callback kept here would point into unmapped code.
    if (unloaded.insert(entry.handle).second) bo::platform::unload_library(entry.handle);
    entry.handle = 0;
    entry.callback = nullptr;
  }
  // Modules of equal order keep their registration order.
  std::stable_sort(table_.begin(), table_.end(), descriptor_order_less);
  return static_cast<int>(table_.size());
}

// The pointer given out leads into the table itself and outlives the guard, so it must not be kept
// across a registration or a sort. Pass null for out to test only whether the module is there.
int SM::find_module(const char* name, Module_Descriptor** out) {
  if (!name) return 0;
  Table_Guard guard(*this);
  for (Module_Descriptor& entry : table_) {
    if (entry.flags < -100 || std::strcmp(entry.name, name) != 0) continue;
    if (out) *out = &entry;
    return 1;
  }
  return 0;
}

// The search starts at *index itself, so the caller steps it by one between calls. *index changes
// only on a find; running out gives -1 forwards and -2 backwards.
int SM::next_module(int* index, Module_Descriptor** out, bool forward) {
  Table_Guard guard(*this);
  const int size = static_cast<int>(table_.size());
  for (int i = *index; i >= 0 && i < size; i += forward ? 1 : -1) {
    Module_Descriptor& entry = table_[i];
    if (entry.callback) {
      *index = i;
      if (out) *out = &entry;
      return 1;
    }
    // Relies on the table being sorted by order. The limit is tested only on entries without a
    // callback, so a live entry past it can still be returned.
    if (forward && entry.order > INIT_ORDER_LIMIT) return -1;
  }
  return forward ? -1 : -2;
}

// The copy lets a caller walk the modules without holding the guard; later changes to the table do
// not show in it.
std::vector<Module_Descriptor> SM::table_copy() {
  Table_Guard guard(*this);
  return table_;
}

}  // namespace mev::sm
