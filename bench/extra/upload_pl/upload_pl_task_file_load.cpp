// Loads the second-site plug-in's task list from files at the size limit
// (upload_task_file_max_bytes, 32 MiB by default): a list of as many
// stopped tasks as fit, and two kinds of garbage (a brace storm and random
// bytes). Prints the time until the plug-in answers and the peak growth of
// this process's resident memory, beside the same bytes read whole and
// parsed as one document (what a reader that is no stream costs), and the
// ratios. Prints figures only.
//
//   bench_upload_pl_task_file [tasks]

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "bench/extra/upload_pl/plugin_driver.h"
#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "services/upload_pl/task_file/task_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using mev::svc::upload_pl::Uploading_Record;

struct Figures {
  double seconds = 0;
  long growth_kib = 0;
};

std::string task_file_text(std::size_t tasks) {
  std::vector<Uploading_Record> records(tasks);
  for (std::size_t i = 0; i < tasks; ++i) {
    Uploading_Record& r = records[i];
    r.id = static_cast<int32_t>(i + 1);
    r.sort_id = static_cast<uint32_t>(i);
    r.item_id = std::to_string(4294968297ull + i);
    r.token = "tk" + std::to_string(i);
    r.file_name = L"/videos/a fairly long folder name/clip " + std::to_wstring(i) + L".mp4";
    r.start_time = "2024-01-02 03:04";
    r.file_size = 734003200;
    r.state = 4;  // stopped: loading starts nothing
    r.md5 = "0123456789abcdef0123456789abcdef";
    r.md5_checked = 3;
    r.progress = 37.5;
    r.uploadingurl = "http://upload.example/upload";
    r.progurl = "http://upload.example/progress";
    r.finupurl = "http://upload.example/finish";
    r.md5queryurl = "http://upload.example/md5query";
    r.piece_size = 262144;
    r.piece_bitmap = std::string(2796, '1') + "0000";
    r.info_title = L"title " + std::to_wstring(i);
    r.info_description = L"a description of the video";
    r.info_tags = L"a,b";
    r.info_category = L"5";
  }
  return mev::svc::upload_pl::uploading_file_text(records);
}

// The plug-in loads the file: from the command to its answer.
Figures plugin_load(upl_bench::Plugin& plugin, const std::string& folder, const std::string& text) {
  // A fresh list: the previous file's tasks leave with a logout.
  plugin.send("internal.login-state", 0, 0, 0);
  plugin.login.login_state = 3;
  plugin.send("internal.login-state", 0, 0, reinterpret_cast<std::intptr_t>(&plugin.login));
  plugin.login.login_state = 1;
  plugin.send("internal.login-state", 0, 0, reinterpret_cast<std::intptr_t>(&plugin.login));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/uploading", std::ios::binary) << text;
  upl_bench::reset_peak();
  const long base = upl_bench::status_kib("VmRSS:");
  const auto start = Clock::now();
  plugin.command("load_old_tasks", L"");
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.growth_kib = upl_bench::status_kib("VmHWM:") - base;
  return f;
}

// The same bytes read whole and parsed as one document.
Figures whole_parse(const std::string& path) {
  upl_bench::reset_peak();
  const long base = upl_bench::status_kib("VmRSS:");
  const auto start = Clock::now();
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    boost::property_tree::ptree tree;
    try {
      boost::property_tree::read_json(text, tree);
    } catch (...) {
    }
  }
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.growth_kib = upl_bench::status_kib("VmHWM:") - base;
  return f;
}

void print(const char* what, std::size_t bytes, const Figures& plugin, const Figures& whole) {
  std::printf(
      "%-22s %6.1f MiB: plug-in %7.3f s %7.1f MiB | read whole %7.3f s %7.1f MiB | "
      "ratio time %5.2f memory %5.2f\n",
      what, bytes / 1048576.0, plugin.seconds, plugin.growth_kib / 1024.0, whole.seconds,
      whole.growth_kib / 1024.0, plugin.seconds / whole.seconds,
      static_cast<double>(plugin.growth_kib) / std::max(1l, whole.growth_kib));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string home = upl_bench::make_home("upl-files");
  if (home.empty()) return 1;
  upl_bench::write_settings({});
  upl_bench::Plugin plugin;
  if (!plugin.load(ARO_UPLOAD_PL_PLUGIN)) {
    std::fprintf(stderr, "cannot load %s\n", ARO_UPLOAD_PL_PLUGIN);
    return 1;
  }
  const std::string folder = bo::utils::upload_folder_utf8() + "/" + upl_bench::k_user_id;
  const std::size_t limit = static_cast<std::size_t>(
      bo::config::setting_int(bo::config::settings::upload_task_file_max_bytes));

  // As many tasks as fit under the limit (or as asked).
  std::size_t tasks = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
  std::string list;
  if (tasks == 0) {
    const std::size_t one = task_file_text(1).size();
    tasks = limit / one;
    while ((list = task_file_text(tasks)).size() > limit) tasks -= tasks / 50 + 1;
  } else {
    list = task_file_text(tasks);
  }
  std::string braces;
  while (braces.size() + 2 <= limit) braces += "{}";
  braces = "{\"tasks\":[" + braces.substr(0, limit - 12) + "]}";
  std::string random_bytes(limit, '\0');
  std::mt19937 random(7);
  for (char& c : random_bytes) c = static_cast<char>(random());

  const std::string copy = home + "/copy";
  const std::pair<std::string, const std::string*> cases[] = {
      {std::to_string(tasks) + " tasks", &list},
      {"brace storm", &braces},
      {"random bytes", &random_bytes},
  };
  for (const auto& [name, text] : cases) {
    std::ofstream(copy, std::ios::binary) << *text;
    const Figures whole = whole_parse(copy);
    const Figures loaded = plugin_load(plugin, folder, *text);
    print(name.c_str(), text->size(), loaded, whole);
  }
  plugin.stop();
  std::filesystem::remove_all(home);
  return 0;
}
