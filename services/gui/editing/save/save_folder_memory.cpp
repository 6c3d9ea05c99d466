/*
 * Moves the configured save folder off a disk that ran full. The constructor reads the key before
 * remember overwrites it, so saveFailed still has the earlier folder to go back to.
 */
#include "services/gui/editing/save/save_folder_memory.h"

#include <QDir>

#include "common/fs/save_folders.h"
#include "common/log/log_manager.h"
#include "services/gui/core/host_link.h"
#include "services/gui/editing/save/save_folder.h"

namespace {

// Compares the cleaned text, so "/v/a/" equals "/v/a"; symbolic links are not resolved.
bool sameFolder(const QString& a, const QString& b) {
  return QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

SaveFolderMemory::SaveFolderMemory(const wchar_t* key) : m_key(key) {
  if (m_key != nullptr) m_offered = QString::fromStdWString(host_link::get_config(m_key));
}

void SaveFolderMemory::remember(const QString& folder) {
  m_remembered = folder;
  if (m_key != nullptr) host_link::remember_config(m_key, folder.toStdWString());
}

bool SaveFolderMemory::saveFailed(int error) {
  if (m_key == nullptr || m_remembered.isEmpty()) return false;
  if (saveFolderProblemOf(error) != SaveFolderProblem::Full) return false;
  const QString standard = QString::fromStdWString(bo::utils::standard_save_folder(m_key));
  QString chosen;
  // With "/a" offered and "/b" full, "/a" is probed first, then the standard folder. If neither
  // passes, the first candidate that differs from "/b" stays chosen.
  for (const QString& candidate : {m_offered, standard}) {
    if (candidate.trimmed().isEmpty() || sameFolder(candidate, m_remembered)) continue;
    if (chosen.isEmpty()) chosen = candidate;
    if (checkSaveFolder(candidate) == SaveFolderProblem::None) {
      chosen = candidate;
      break;
    }
  }
  if (chosen.isEmpty()) return false;
  bo_log(bo::common::LM_INFO,
         "SaveFolderMemory::saveFailed: %s ran out of room; %s is offered again\n",
         m_remembered.toUtf8().constData(), chosen.toUtf8().constData());
  host_link::remember_config(m_key, chosen.toStdWString());
  // The next call compares with this folder, so one failure must be reported once only.
  m_remembered = chosen;
  return true;
}
