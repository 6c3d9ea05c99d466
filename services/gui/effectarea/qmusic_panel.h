#pragma once
// The music owner of the effect area: the downloaded music catalogue as a
// list of rows and a button for a local audio file. The choice goes to the
// engine as a global "multimedia.set_effects" request; the owner reports it
// to the effect container (events 0, 1, 2, 6, 7). A catalogue row whose file
// is missing on disk is greyed and cannot be chosen: music is never
// downloaded. UI thread only.

#include <functional>

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "services/gui/effectarea/qresource_panel.h"

class QLabel;
class QPushButton;

struct MusicEntry {
  int tag = 600;
  QString uuid;
  QString duration;
  QString name;
  QString filePath;
  bool present = true;  // the file is on disk
};

class QTabBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

class QMusicList : public QTabBase {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 30;
  static constexpr int kRowStep = 35;

  explicit QMusicList(QWidget* parent);

  // Shows entries (a list that arrives while the panel is on screen too).
  void setEntries(const QList<MusicEntry>* entries) {
    m_entries = entries;
    update();
  }
  int selectedRow() const { return m_selected; }
  int hoveredRow() const { return m_hovered; }
  void setSelectedRow(int row) { m_selected = row; }
  void clearMarks();

 signals:
  void notifyMusicPanel(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent*) override {}
  void keyPressEvent(QKeyEvent*) override {}
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  const QList<MusicEntry>* m_entries = nullptr;
  int m_selected = -1;
  int m_hovered = -1;
  QPixmap m_strip;
};

class QMusicPanel : public QPanelOwnerWnd {
  Q_OBJECT
 public:
  // Shows the warning about music the engine did not take; tests replace it.
  using WarningRunner = std::function<void(QWidget* over, const QString& text)>;
  static void setWarningRunner(WarningRunner runner);

  explicit QMusicPanel(QWidget* parent);

  // Asks for a local music file starting in folder; "" when none was chosen.
  // The screen holding the panel hands in its file dialog; without one the
  // local button only pauses and resumes the preview.
  using LocalFileChooser = std::function<QString(QWidget* parent, const QString& folder)>;
  void setLocalFileChooser(LocalFileChooser chooser) { m_chooseLocalFile = std::move(chooser); }

  void loadResources(EffectType type) override;
  void resetSelection() override;
  void selectResource(const std::wstring& uuid) override;

  // Sends the music request; true when the engine confirmed it.
  bool setMusic(const QString& uuid, const QString& filePath);

  QMusicList* list() const { return m_list; }
  const QList<MusicEntry>& entries() const { return m_entries; }
  QPushButton* localButton() const { return m_local; }
  // Beside the local button: the local file the work's music comes from.
  QLabel* localName() const { return m_localName; }
  void showLocalName(const QString& name);
  void fitLocalName();
  const QString& chosenFile() const { return m_chosen; }

 public slots:
  void responseClicked(int index);
  void selectBtnClicked(bool b);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void report(int event, int value);
  void reportName(const QString& name);

  QString m_chosen;
  LocalFileChooser m_chooseLocalFile;
  QMusicList* m_list;
  QCustomizePushButton* m_add;
  QPushButton* m_local;
  QList<MusicEntry> m_entries;
  QLabel* m_bottom;
  QLabel* m_localName;
  QString m_localShown;  // the local file's name, empty when none is in use
  QWidget* m_top;
};
