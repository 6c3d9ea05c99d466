/*
 * Joins the data folder and the cookie file's name anew on every call.
 */
#include "common/user/login_cookie_file.h"

#include "common/fs/data_folders.h"
#include "common/fs/path_utils.h"

namespace bo::user {

std::string login_cookie_file_path() {
  return bo::utils::path_join_utf8(bo::utils::app_data_folder_utf8(), "cookies");
}

}  // namespace bo::user
