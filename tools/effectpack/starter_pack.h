#pragma once
// The effect pack as the product's server hands it out: one zip archive
// whose top folder "effects" is the per-user effects folder. The pack is
// made from a staged tree; the download addresses inside its catalogue
// files name the material server, so a server that serves the pack from
// another address rewrites them while packing.

#include <filesystem>
#include <string>
#include <vector>

namespace effectpack {

// The strategy the pack is offered with: the window plug-in versions it
// fits and the pack's own version.
inline constexpr const char* kMinGuiVersion = "2.0.0.0";
inline constexpr const char* kMaxGuiVersion = "2.0.9.9999";
inline constexpr const char* kPackVersion = "1";
// The catalogue files' version text ("uuid" of every "<type>.cfg").
inline constexpr const char* kCatalogueVersion = "starter-1";

// Every regular file below tree, as "/"-separated paths relative to it,
// sorted. Symbolic links and other special files are left out.
std::vector<std::string> tree_files(const std::filesystem::path& tree);

// Writes archive from tree (the folder that becomes "effects/"): folders
// and files in sorted order with a fixed time stamp, so the same tree
// always gives the same bytes. In every "*.cfg" text, from_base is
// replaced by to_base (nothing when they are equal or from_base is empty).
// Pictures, sounds and videos are stored, everything else deflated.
// False with a reason in problem.
bool write_pack(const std::filesystem::path& tree, const std::filesystem::path& archive,
                const std::string& from_base, const std::string& to_base, std::string& problem);

// The address a catalogue file gives for the file at relative (a path
// below the effects folder) on the material server at base.
std::string material_url(const std::string& base, const std::string& relative);

}  // namespace effectpack
