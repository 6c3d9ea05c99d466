/*
 * Builds the temporary folder in which host tests place copies of the test module, and reads back
 * what those modules logged. Settings travel to the modules through a control file and messages
 * return through a log file, both named in environment variables that the constructor sets. log()
 * parses the file afresh at each call, and sequence() reduces that result to short strings for
 * comparing order. make_host() points an in-process state machine at the same folders.
 */
#include "tests/host/host_test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "host/sm/builtin_modules.h"
#include "tests/support/test_env.h"

namespace aro::test {

Module_Folder::Module_Folder() {
  dir_ = make_temp_subdir("host");
  exe_dir_ = dir_ / "bin";
  upgrade_dir_ = dir_ / "upgrade";
  std::filesystem::create_directories(exe_dir_);
  std::filesystem::create_directories(upgrade_dir_);
  chmod(upgrade_dir_.c_str(), 0700);
  write_file(control_path(), "");
  // The environment belongs to the whole process, so constructing another folder redirects both
  // variables to the newer one.
  setenv("ARO_TEST_PLUGIN_CONF", control_path().c_str(), 1);
  setenv("ARO_TEST_PLUGIN_LOG", log_path().c_str(), 1);
}

void Module_Folder::add(const std::string& stem,
                        const std::map<std::string, std::string>& settings) {
  copy(ARO_TEST_MODULE, stem + ".so");
  // Keys are prefixed with the stem: add("mev_m", {{"run", "0"}}) appends the line "mev_m.run=0".
  for (const auto& [key, value] : settings) set(stem + "." + key, value);
}

void Module_Folder::set(const std::string& key, const std::string& value) {
  // Append mode keeps the settings written earlier.
  std::ofstream out(control_path(), std::ios::app);
  out << key << "=" << value << "\n";
}

void Module_Folder::write_bytes(const std::string& file, const std::string& bytes) {
  write_file(exe_dir_ / file, bytes);
}

void Module_Folder::copy(const std::filesystem::path& from, const std::string& file) {
  std::filesystem::copy_file(from, exe_dir_ / file,
                             std::filesystem::copy_options::overwrite_existing);
}

std::vector<Logged_Message> Module_Folder::log() const {
  std::vector<Logged_Message> out;
  // A log that does not exist yet simply gives an empty result, which tests use to show that no
  // module was loaded.
  std::ifstream in(log_path());
  std::string line;
  while (std::getline(in, line)) {
    Logged_Message m;
    std::istringstream words(line);
    std::string main;
    words >> m.module >> m.message >> main;
    m.main_thread = main == "main=1";
    // Fields are "key=value" up to the next " key=" of a known key.
    static const char* keys[] = {"argc", "argv", "text", "argv_last", "target",
                                 "p1",   "p2",   "p3",   "p4"};
    std::string rest;
    std::getline(words, rest);
    std::vector<std::pair<std::size_t, std::string>> starts;
    for (const char* key : keys) {
      // The leading space and the "=" belong to the marker, so "argv" does not match inside "
      // argv_last=".
      const std::string marker = std::string(" ") + key + "=";
      std::size_t at = rest.find(marker);
      if (at != std::string::npos) starts.emplace_back(at, key);
    }
    // The keys were looked up in list order; sorting by position lets each value end where the
    // next field begins.
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // The 2 skips the leading space and the "=". For " argc=3 text=a b" the fields start at 0
      // and 7: argc takes position 6 up to 7, "3", and text takes 13 up to the end, "a b".
      std::size_t begin = starts[i].first + starts[i].second.size() + 2;
      std::size_t end = i + 1 < starts.size() ? starts[i + 1].first : rest.size();
      m.fields[starts[i].second] = rest.substr(begin, end - begin);
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<std::string> Module_Folder::sequence(const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const auto& m : log()) {
    // An empty list of names selects every message.
    bool wanted = names.empty();
    for (const auto& n : names) wanted = wanted || n == m.message;
    if (wanted) out.push_back(m.module + " " + m.message);
  }
  return out;
}

std::unique_ptr<mev::sm::SM> make_host(const Module_Folder& folder) {
  auto sm = std::make_unique<mev::sm::SM>();
  sm->set_folders(folder.exe_dir().string(), folder.upgrade_dir().string());
  // Only the host itself: the built-in services are tested on their own.
  sm->set_builtin_startups({&mev::sm::host_startup});
  return sm;
}

std::vector<std::string> table_names(mev::sm::SM& sm) {
  std::vector<std::string> names;
  // Works on a copy of the table, in the order table_copy() returns it.
  for (const auto& d : sm.table_copy()) names.push_back(d.name);
  return names;
}

}  // namespace aro::test
