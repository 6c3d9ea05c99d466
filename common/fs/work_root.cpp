/*
 * Decides where finished works are kept and makes the folder. A configured root wins outright;
 * otherwise fixed_drives turns the mount table into candidates and choose_work_drive weighs their
 * free space. When another disk wins, its product folder is used if it can be made; if not, or if
 * the home file system wins, the folder goes under the user's documents. Without candidates it
 * lies beside the executable. No choice is stored here, so a later call can answer differently as
 * disks fill.
 */
#include "common/fs/work_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "common/config/settings_catalogue.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/module_path.h"
#include "common/fs/path_utils.h"
#include "common/text/text_convert.h"

namespace bo::utils {
namespace {

constexpr const char* k_product = "Aro";

struct Mount {
  std::string device;  // "major:minor"
  std::string point;
  std::string options;
  std::string source;
};

// Mount points in mountinfo escape blanks and a few other bytes as \ooo.
std::string unescape_octal(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The escape needs three octal digits after the backslash, so "My\040Disk" becomes "My Disk";
    // anything else is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<Mount> read_mounts(const std::string& mount_table, bool& ok) {
  std::vector<Mount> mounts;
  std::ifstream in(mount_table);
  ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    // From "29 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" come device 8:2, point /home,
    // options rw and source /dev/sda2.
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field;
    if (!(fields >> id >> parent >> device >> root >> point >> options)) continue;
    // Optional fields end with a lone "-"; then file system type and source.
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    mounts.push_back({device, unescape_octal(point), options, source});
  }
  return mounts;
}

bool under(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The added "/" keeps "/home2" from counting as under "/home".
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

bool read_only(const std::string& options) {
  std::istringstream in(options);
  std::string option;
  while (std::getline(in, option, ',')) {
    if (option == "ro") return true;
  }
  return false;
}

bool removable(const std::string& device) {
  char resolved[PATH_MAX];
  const std::string link = "/sys/dev/block/" + device;
  // For 8:17 the link may lead to ".../block/sdb/sdb1"; the loop tries that folder, then
  // ".../block/sdb/". A device without a readable flag counts as fixed.
  if (!::realpath(link.c_str(), resolved)) return false;
  // A partition carries no "removable" file of its own; its disk does.
  for (const std::string& folder : {std::string(resolved), path_folder(resolved)}) {
    std::ifstream in(path_join_utf8(folder, "removable"));
    int flag = 0;
    if (in >> flag) return flag != 0;
  }
  return false;
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? std::string(home) : std::string();
}

std::string executable_fallback() {
  std::string folder = module_folder();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return path_join_utf8(folder, k_product);
}

// The user's documents folder as xdg-user-dirs records it.
std::string documents_folder(const std::string& home) {
  std::string config_home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config_home = xdg;
  } else {
    config_home = path_join_utf8(home, ".config");
  }
  std::ifstream in(path_join_utf8(config_home, "user-dirs.dirs"));
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    // The first line with the key decides; if it lacks a closing quote or gives no absolute path,
    // the default under home is used. With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs".
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    const size_t quote = value.find('"');
    if (quote == std::string::npos) break;
    value.resize(quote);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
    break;
  }
  return path_join_utf8(home, "Documents");
}

}  // namespace

std::string choose_work_drive(const std::string& system_root,
                              const std::vector<Drive_Space>& drives) {
  std::string chosen = system_root;
  uint64_t best = 0;
  for (const Drive_Space& drive : drives) {
    uint64_t space = drive.free_bytes;
    if (drive.root == system_root) {
      // With 60 GiB free the system drive counts as 50, so another with 55 wins; with 8 GiB it is
      // left out.
      if (space < k_system_drive_reserve_bytes) continue;
      space -= k_system_drive_reserve_bytes;
    }
    // Strictly greater, so the earlier of two equal drives stays and a full one never wins.
    if (space > best) {
      best = space;
      chosen = drive.root;
    }
  }
  return chosen;
}

bool fixed_drives(std::string& system_root, std::vector<Drive_Space>& drives,
                  const std::string& mount_table) {
  const std::string home = home_folder();
  if (home.empty()) return false;
  bool ok = false;
  const std::vector<Mount> mounts = read_mounts(mount_table, ok);
  if (!ok) return false;

  // The home file system is the mount with the longest mount point above home.
  const Mount* system = nullptr;
  for (const Mount& mount : mounts) {
    // With "/" and "/home" both above "/home/u", "/home" is taken.
    if (under(home, mount.point) && (!system || mount.point.size() > system->point.size()))
      system = &mount;
  }
  if (!system) return false;
  system_root = system->point;

  drives.clear();
  std::set<std::string> seen;
  for (const Mount& mount : mounts) {
    // A device can be mounted at several places, for instance by bind mounts; counting it once
    // keeps one disk from appearing as several candidates.
    if (!seen.insert(mount.device).second) continue;
    std::string point = mount.point;
    // choose_work_drive knows the system drive by its root text, so the home device must enter
    // under system_root whichever of its mounts comes first. It also skips the tests below.
    if (mount.device == system->device) {
      point = system_root;
    } else {
      // The root file system holds the person's works only as their home
      // file system: works never land in /Aro beside the system's folders.
      if (point == "/") continue;
      if (under(point, "/media") || under(point, "/run/media")) continue;
      // Drops file systems whose source is no device node, such as tmpfs, proc and network shares.
      if (mount.source.rfind("/dev/", 0) != 0) continue;
      if (read_only(mount.options) || ::access(point.c_str(), W_OK) != 0) continue;
      if (removable(mount.device)) continue;
    }
    uint64_t space = 0;
    if (!free_bytes(point, space)) continue;
    drives.push_back({point, space});
  }
  return true;
}

std::string documents_folder_utf8() {
  const std::string home = home_folder();
  return home.empty() ? std::string() : documents_folder(home);
}

std::string largest_drive_folder_utf8() {
  const std::string setting = bo::config::setting(bo::config::settings::work_root);
  // A configured folder is final: no disk is weighed, and the result of creating it does not alter
  // the answer.
  if (!setting.empty()) {
    create_directories(setting);
    return setting;
  }
  std::string system_root;
  std::vector<Drive_Space> drives;
  if (!fixed_drives(system_root, drives)) return executable_fallback();

  const std::string chosen = choose_work_drive(system_root, drives);
  if (!chosen.empty() && chosen != system_root) {
    const std::string folder = path_join_utf8(chosen, k_product);
    // If the folder cannot be made on the chosen disk, control falls through to the documents
    // folder.
    if (create_directories(folder) == 0) return folder;
  }
  const std::string folder = path_join_utf8(documents_folder(home_folder()), k_product);
  create_directories(folder);
  return folder;
}

std::wstring largest_drive_folder() { return bo::common::to_wide(largest_drive_folder_utf8()); }

}  // namespace bo::utils
