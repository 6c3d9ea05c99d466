#pragma once
// The window layer's command packets: the method named by "s" runs and its
// reply packet (or nothing) goes back to the caller.

#include <string>

struct Command_Packet;

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

// Result codes of the file check.
inline constexpr int CHECK_ACCEPTED = 100;
inline constexpr int CHECK_TOO_LARGE = 113;
inline constexpr int CHECK_MISSING = 114;
inline constexpr int CHECK_SIZE_UNKNOWN = 137;
inline constexpr int CHECK_NOT_LOGGED_IN = 139;
inline constexpr int CHECK_ALREADY_LISTED = 140;
// Another process keeps the user's tasks (Task_Files::folder_in_use).
inline constexpr int CHECK_FOLDER_IN_USE = 141;

// The description the window layer sends for "fill in later"; such an add
// leaves the remembered form values alone.
inline constexpr const char* PLACEHOLDER_DESCRIPTION = "稍后补充视频简介";

// Runs the packet's method; the reply text, or empty for none.
std::string on_message(Vesto_Upload_Ctrl& ctrl, const Command_Packet& packet);

// 100, 113, 114 or 137 (rules the site gave that make no sense) for a file
// about to be added; 100 while the site has given no rules yet.
int file_check(Vesto_Upload_Ctrl& ctrl, const std::string& path);

}  // namespace bo::svc::upload
