#pragma once
// Where the system keeps things, and the loaded modules of the process.
// Module handles are the dynamic loader's handles as 64-bit words.

#include <cstdint>
#include <string>

struct Memory_Buffer;

namespace bo::utils {

// The system's folder for temporary files ($TMPDIR when it is an absolute
// path, else "/tmp"), ending with "/".
std::string system_temp_folder();

// The folder of the system's shared libraries, "/usr/lib".
std::string system_folder();

// Full path of a loaded module (a handle from load_library_utf8 or the
// dynamic loader); 0 names the running executable. Empty on failure.
std::string module_file_name_of(uint64_t module);

// Loads a shared object (UTF-8 path); its handle, or 0 when it cannot be
// loaded.
uint64_t load_library_utf8(const std::string& path);

// Resources compiled into a module. Shared objects carry none, so this
// answers -1 (resource missing) and leaves buffer untouched.
int load_resource(const std::string& module_path, int id, const std::string& type,
                  Memory_Buffer* buffer);

// Whether a file's version information names the makers as its company.
// Executables and shared objects here carry no version information, so no
// file is recognised: always false.
bool file_company_is_maker(const std::string& path);

}  // namespace bo::utils
