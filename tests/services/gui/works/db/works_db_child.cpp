// A helper process of the crash tests.
//
//   works_db_child insert <Works.db>
//     inserts photo slide-shows one by one, each in its own transaction,
//     and writes the uuid of every insert that succeeded to standard
//     output, until it is killed;
//   works_db_child import <data folder> <save folder>
//     imports the older works of the save folder and, at its second
//     duration request, writes "mid" and waits to be killed.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_load_old_thread.h"

namespace {

std::wstring g_config;
int g_duration_requests = 0;

void say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::_Exit(3);
}

void reply(std::intptr_t buffer, const std::wstring& text) {
  auto* out = reinterpret_cast<Memory_Buffer*>(buffer);
  if (out) out->append(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)));
}

int host_entry(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t p3,
               std::intptr_t) {
  if (std::strcmp(message, "service-name.basic.get-config") == 0) {
    reply(p2, g_config);
    return 0;
  }
  if (std::strcmp(message, "service-find.mev-json") != 0 || !p3 ||
      std::strcmp(reinterpret_cast<const char*>(p3), "multimedia.get_media_info") != 0)
    return -1;
  if (++g_duration_requests == 2) {
    say("mid");
    for (;;) ::pause();
  }
  reply(p2, L"{\"file_duration\":\"1000000\"}");
  return 0;
}

int insert(const char* path) {
  Sqlite& db = Sqlite::instance();
  if (!db.open(bo::common::to_wide(path))) return 2;
  const std::string prefix = "child-" + std::to_string(::getpid()) + "-";
  for (uint64_t n = 0;; ++n) {
    WorksInfo work;
    const std::string uuid = prefix + std::to_string(n);
    work.file_uuid = bo::common::to_wide(uuid);
    work.file_name = L"work " + std::to_wstring(n);
    work.file_format = L"mp4";
    work.file_date = L"2024/01/01 00:00";
    work.file_size = 1000 + static_cast<int64_t>(n);
    work.file_path = L"/works/" + work.file_uuid + L".mp4";
    if (db.tryInsert(1, work)) say(uuid);
  }
}

int import(const char* data_home, const char* save_folder) {
  setenv("XDG_DATA_HOME", data_home, 1);
  g_config = L"{\"path_user_data_save_mv\":\"" + bo::common::to_wide(save_folder) + L"\"}";
  host_link::set_host_entry(&host_entry);
  WorksLoadOldthread thread;
  const bool done = thread.importOldWorks();
  say(done ? "done" : "not done");
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "insert") == 0) return insert(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "import") == 0) return import(argv[2], argv[3]);
  return 64;
}
