/*
 * Supplies the window plug-in's folders, path helpers, MD5 texts, peer id text and library calls,
 * leaving much of the work to the common library. The named folder accessors end in created,
 * directly or through sub_folder or append_parts, so asking for a path also tries to make the
 * folder. Failures come back as an ordinary value of the return type, such as an empty text, "-",
 * 0 or null, which callers have to test. The only state this code itself keeps between calls is
 * the random engine, one for each thread.
 */
#include "services/gui/core/app_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/fs/directories.h"
#include "common/fs/path_utils.h"
#include "common/fs/work_root.h"
#include "common/peer/peer_share_block.h"
#include "common/platform/shared_library.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"

namespace {

constexpr unsigned k_private_mode = 0700;
constexpr std::size_t k_md5_chunk_bytes = 2097152;

std::wstring created(const std::wstring& folder) {
  bo::utils::create_directories_w(folder, k_private_mode);
  return folder;
}

std::wstring sub_folder(const wchar_t* name) {
  return created(bo::utils::path_join(bo::utils::app_data_folder(), name));
}

// An empty part is skipped rather than joined, so a = "" and b = "x" give folder/x. With both
// empty the folder itself is created and returned.
std::wstring append_parts(std::wstring folder, const std::wstring& a, const std::wstring& b) {
  if (!a.empty()) folder = bo::utils::path_join(folder, a);
  if (!b.empty()) folder = bo::utils::path_join(folder, b);
  return created(folder);
}

template <typename Text>
Text extension_text(const Text& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t start = slash == Text::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // A dot before start belongs to a folder's name: in "/a.b/file" the dot is at 2 and start is 5,
  // so the result is empty. A leading dot in the last component does count, so ".profile" gives
  // "profile".
  if (dot == Text::npos || dot < start) return Text();
  return path.substr(dot + 1);
}

// Closes the descriptor on each return path of file_md5_hex. It must stay a single local object,
// because a copy would close the same descriptor a second time.
struct Fd_Closer {
  int fd;
  ~Fd_Closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::wstring AppFolders::root_dir() { return created(bo::utils::app_data_folder()); }

std::wstring AppFolders::saved_dir() { return sub_folder(L"saved"); }

std::wstring AppFolders::effects_dir() { return sub_folder(L"effects"); }

std::wstring AppFolders::effect_sub_dir(const std::wstring& a, const std::wstring& b) {
  return append_parts(effects_dir(), a, b);
}

std::wstring AppFolders::effect_thumb_dir(const std::wstring& a, const std::wstring& b) {
  return append_parts(bo::utils::path_join(effects_dir(), L"thumb"), a, b);
}

std::wstring AppFolders::temp_dir() { return sub_folder(L"temp"); }

std::wstring AppFolders::upgrade_dir() { return sub_folder(L"upgrade"); }

std::wstring AppFolders::config_dir() { return sub_folder(L"config"); }

std::wstring AppFolders::feedback_dir() { return sub_folder(L"feedback"); }

std::wstring AppFolders::upload_dir() { return sub_folder(L"upload"); }

std::wstring AppFolders::largest_drive_dir(bool) { return bo::utils::largest_drive_folder(); }

std::wstring AppFolders::path_combine(const wchar_t* folder, const wchar_t* name) {
  return bo::utils::path_combine_w(folder ? folder : L"", name ? name : L"");
}

std::wstring AppFolders::file_name_of(const wchar_t* path) {
  if (!path) return std::wstring();
  const std::wstring text(path);
  const std::size_t slash = text.find_last_of(L'/');
  return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

std::wstring AppFolders::extension_of(const std::wstring& path) { return extension_text(path); }

std::string AppFolders::extension_of(const std::string& path) { return extension_text(path); }

bool AppFolders::exists(const std::wstring& path) {
  struct stat info;
  const std::string utf8 = bo::common::to_utf8_string(path);
  // stat follows symbolic links, so a link to a folder counts as a folder, while a regular file
  // gives false.
  return !utf8.empty() && ::stat(utf8.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

double random_between(double a, double b) {
  // Written as a negation so that a NaN bound ends here too: each comparison with NaN is false,
  // and the distribution needs a <= b.
  if (!(a < b)) return a;
  // Seeded at a thread's first call and never shared, so drawing a value needs no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_real_distribution<double> pick(a, b);
  const double value = pick(engine);
  // The distribution may round up to b itself for some ranges.
  return value < b ? value : a;
}

std::string string_md5_hex(const std::string& text) {
  if (text.empty()) return std::string();
  return bo::utils::digest_hex(bo::utils::Digest_Kind::md5, text.data(), text.size());
}

std::string file_md5_hex(const std::string& utf8_path, const std::atomic<bool>* cancel) {
  const Fd_Closer file{::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::string();
  struct stat info;
  // The check uses the open descriptor, so it concerns the same file that is read below. A folder
  // can be opened read-only without an error and is turned away here.
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  bo::utils::Digest digest(bo::utils::Digest_Kind::md5);
  std::vector<char> chunk(k_md5_chunk_bytes);
  for (;;) {
    // Tested once per chunk, so a cancel takes effect only after the chunk in progress has been
    // read and added to the digest.
    if (cancel && cancel->load()) return std::string();
    std::size_t filled = 0;
    // read may return less than asked, so the chunk is filled until it is full or the file ends.
    // That lets a short chunk mean the end: 5 MiB are taken as 2, 2 and 1 MiB, and the third ends
    // the outer loop.
    while (filled < chunk.size()) {
      const ssize_t n = ::read(file.fd, chunk.data() + filled, chunk.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::string();
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    // Reached with nothing read when the size is an exact multiple of the chunk, as with 4 MiB on
    // the third pass, or when the file is empty. An empty file still goes on to final_hex, unlike
    // an empty text in string_md5_hex.
    if (filled == 0) break;
    if (!digest.update(chunk.data(), filled)) return std::string();
    if (filled < chunk.size()) break;
    // Leaves the processor to the other threads between chunks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return digest.final_hex();
}

std::string peer_id_text() { return peer_id_text(bo::common::PeerShareBlock::instance()); }

std::string peer_id_text(bo::common::PeerShareBlock& block) {
  uint8_t id[20] = {};
  if (block.open() < 0 || block.read_peer(id, nullptr) != 0) return "-";
  // An unfilled block (no accelerator ever ran) holds zeros: no id.
  bool any = false;
  for (uint8_t byte : id) any = any || byte != 0;
  if (!any) return "-";
  return bo::utils::hex_encode(id, sizeof(id));
}

// A null name gives 0, the same value as a failed load, so callers need only one test.
uint64_t load_library_utf8(const char* name) { return name ? bo::platform::load_library(name) : 0; }

int free_library(uint64_t handle) { return bo::platform::unload_library(handle); }

void* library_symbol(uint64_t handle, const char* name) {
  return name ? bo::platform::library_symbol(handle, name) : nullptr;
}
