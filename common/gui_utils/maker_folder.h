#pragma once
// The makers' data folder, shared by the makers' programs of one user.

#include <string>

namespace bo::utils {

// which 1: the user's data folder ($XDG_DATA_HOME, else ~/.local/share);
// otherwise the machine's shared data folder (the first of $XDG_DATA_DIRS,
// else /usr/local/share). The program's folder stands in when the lookup
// fails. Gives that folder + "/vesto" as UTF-8, without a trailing "/";
// with create set, the folder and its missing parents are made (a new
// folder of the user is private to the user).
std::string maker_data_folder(int which, bool create);

}  // namespace bo::utils
