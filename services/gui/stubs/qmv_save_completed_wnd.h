#pragma once
// Stand-in for the save-completed window until the save dialogs are built:
// it keeps the last save's record and reports the user's choice to the
// editing client with the commands the real window sends.

#include <QDialog>

#include "services/gui/editing/gui_cmd.h"
#include "services/gui/editing/save_params.h"

class QMvSaveCompletedWnd : public QDialog {
  Q_OBJECT
 public:
  explicit QMvSaveCompletedWnd(QWidget* parent = nullptr) : QDialog(parent) {}

  void prepare(int feature, const SaveCompletedParam& saved) {
    m_feature = feature;
    m_saved = saved;
  }
  int feature() const { return m_feature; }
  const SaveCompletedParam& saved() const { return m_saved; }

  // What the real window's buttons send.
  void choose(GuiCmd cmd) {
    if (cmd == GuiCmdOpenFolder) {
      m_path = m_saved.file_path;
      emit notifyClientOperation(cmd, const_cast<QChar*>(m_path.constData()));
      return;
    }
    emit notifyClientOperation(cmd, &m_saved);
  }

 signals:
  void notifyClientOperation(GuiCmd cmd, void* data);

 private:
  int m_feature = 0;
  SaveCompletedParam m_saved;
  QString m_path;
};
