#pragma once
// Where a user's task files live and how they are read and replaced: the
// folder "<data folder>/upload/<user id>" (only for ids of letters, digits,
// "_" and "-", at most 64 characters), files replaced atomically, and a
// file that could not be read whole kept aside under a new name instead of
// being written over.

#include <cstdint>
#include <functional>
#include <string>

#include "services/upload_pl/task_file/task_file.h"

namespace mev::svc::upload_pl {

inline constexpr char k_uploading_file[] = "uploading";
inline constexpr char k_uploaded_file[] = "uploaded";

bool usable_user_id(const std::string& user_id);
// The user's folder; empty for an unusable id.
std::string task_folder(const std::string& user_id);

// Replaces the file folder/name with text, creating the folder's last
// component when missing; 0, or minus the system error.
int write_task_file(const std::string& folder, const char* name, const std::string& text);
// The same with the text made piece by piece (next as
// bo::utils::write_file_atomic_chunks takes it).
int write_task_file_chunks(const std::string& folder, const char* name,
                           const std::function<int(std::string& chunk)>& next);

// Renames a damaged file to "<path>.damaged" (".damaged.1", ... when that
// is taken); the new path, or empty when it could not be moved.
std::string keep_damaged_file(const std::string& path);

// Reads one of the user's task files as a stream (Record: Uploading_Record
// or Uploaded_Record); false when there is nothing to load: no file, or not
// one whole entry. A file larger than max_bytes reads as empty. A damaged
// file is kept aside and logged; one that could not be moved sets
// read.left_in_place. take: as read_task_list's; a file that could not be
// read to its end (read.read_failed) may have handed some records over,
// which the caller drops.
template <class Record>
bool load_task_file(const std::string& path, uint64_t max_bytes, Task_File_Read<Record>& read,
                    const Take_Record<Record>& take = nullptr);

}  // namespace mev::svc::upload_pl
