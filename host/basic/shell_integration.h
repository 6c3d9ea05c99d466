#pragma once
// The product's place in the desktop session, as freedesktop entries:
//   $XDG_DATA_HOME/applications/Aro.desktop          the "aro" link scheme
//   $XDG_DATA_HOME/applications/Aro-video.desktop    "使用Aro美化视频" on video files
//   $XDG_DATA_HOME/applications/Aro-picture.desktop  "使用Aro制作视频" on pictures
//   $XDG_CONFIG_HOME/autostart/Aro.desktop           start with the session
// Exec lines pass the executable and the file as arguments quoted by the
// Desktop Entry rules, never spliced into one text.

#include <functional>
#include <string>
#include <vector>

namespace mev::svc::basic {

// The executable the entries name: this process's, unless replaced (tests).
std::string executable_path();
void set_executable_path(const std::string& path);

// Runs a helper program (xdg-mime) from an argument vector and waits for
// it; its exit code, or a negative value when it could not run. Replaceable
// (tests record the call instead).
using Program_Runner = std::function<int(const std::vector<std::string>& argv)>;
void set_program_runner(Program_Runner runner);

// One argument of an Exec line: as it is when it holds no reserved
// character, else in double quotes with '"', '`', '$' and '\' escaped; '%'
// is doubled either way.
std::string desktop_exec_argument(const std::string& argument);
// A value as a desktop entry file stores it ('\' doubled, line breaks and
// tabs escaped).
std::string desktop_string_value(const std::string& value);
// The arguments of an Exec value read from a file (the reverse of the two
// above); empty when the quoting is broken.
std::vector<std::string> desktop_exec_arguments(const std::string& file_value);

// The folders and files of the entries.
std::string applications_folder();
std::string autostart_folder();
std::string url_scheme_entry_path();
std::string autostart_entry_path();
std::string video_verb_entry_path();
std::string picture_verb_entry_path();

// Start with the session: on writes the autostart entry for this
// executable ("Aro://|start|"): 0, or -1 when the executable is unknown or
// the entry cannot be written; off removes the entry: 0.
int set_autorun(bool on);
// True when the autostart entry exists and starts this executable.
bool is_autorun();

// The two file verbs; 0, or -1 when an entry cannot be written.
int attach_system_menu(const std::string& executable);
int detach_system_menu();

// The "aro" link scheme: the handler entry, made the default handler with
// xdg-mime; 0, or -1 when the entry cannot be written.
int register_url_scheme(const std::string& executable);
int unregister_url_scheme();

// A browser elevation policy has no meaning on this platform: 0.
int register_elevation_policy(const std::string& executable);

}  // namespace mev::svc::basic
