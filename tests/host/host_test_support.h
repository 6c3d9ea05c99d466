#pragma once
// Fixtures of the host tests: a folder of test-module copies with their
// control file, the message log they write, and an in-process state
// machine that loads them.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/sm/sm.h"

namespace aro::test {

// One line of the test modules' message log.
struct Logged_Message {
  std::string module;
  std::string message;
  bool main_thread = false;
  std::map<std::string, std::string> fields;  // p1..p4, argc, argv, text, target, argv_last
};

class Module_Folder {
 public:
  Module_Folder();
  // Copies the test module as "<stem>.so" and writes its settings.
  void add(const std::string& stem, const std::map<std::string, std::string>& settings = {});
  // Writes a setting line as is ("stem#1.name=x").
  void set(const std::string& key, const std::string& value);
  void write_bytes(const std::string& file, const std::string& bytes);
  void copy(const std::filesystem::path& from, const std::string& file);

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& exe_dir() const { return exe_dir_; }
  const std::filesystem::path& upgrade_dir() const { return upgrade_dir_; }
  std::filesystem::path log_path() const { return dir_ / "messages.log"; }
  std::filesystem::path control_path() const { return dir_ / "modules.conf"; }

  std::vector<Logged_Message> log() const;
  // "module message" for every logged message whose name is in names (all
  // when names is empty), in order.
  std::vector<std::string> sequence(const std::vector<std::string>& names = {}) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path exe_dir_;
  std::filesystem::path upgrade_dir_;
};

// A state machine loading the folder's modules (not the process's).
std::unique_ptr<mev::sm::SM> make_host(const Module_Folder& folder);

// The names of the table, in table order.
std::vector<std::string> table_names(mev::sm::SM& sm);

}  // namespace aro::test
