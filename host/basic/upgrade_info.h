#pragma once
// The upgrade server's answer: an XML document with the root "upgrade"
// (level, version, desc, url, md5, size, style), or a password-protected
// zip archive whose first entry is that document.

#include <cstddef>
#include <string>

namespace mev::svc::basic {

struct Upgrade_Info {
  int size = 0;
  int level = 0;
  int style = 0;  // 1: the package holds an installer; else plug-in files
  std::wstring version;
  std::wstring description;
  std::wstring url;
  std::string md5;

  // Level 5 alone, or size, level and style above 0 and every text set.
  bool valid() const;
  // {"style", "version", "size", "desc", "level"}, every value a string.
  std::wstring to_json() const;
};

// Reads a reply: 0 with out filled when it holds an "upgrade" document
// (valid or not), -1 when neither the bytes nor the archive's first entry
// are one.
int parse_upgrade_reply(const char* data, std::size_t size, const std::string& zip_password,
                        Upgrade_Info* out);

}  // namespace mev::svc::basic
