/*
 * Lists the music catalogue and turns a click on a row, or a picked local file, into a request to
 * the engine. QMusicList draws the rows and emits a row number; QMusicPanel looks it up in
 * m_entries, which the list reads through a pointer, and setMusic sends the request.
 * selectResource only restores the mark and name of music already set and sends nothing to the
 * engine. No row can be shown or chosen until loadResources has handed the entries to the list.
 */
#include "services/gui/effectarea/qmusic_panel.h"

#include <algorithm>

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Empty until setWarningRunner fills it; setMusic then uses WarningWnd instead.
QMusicPanel::WarningRunner& warningRunner() {
  static QMusicPanel::WarningRunner runner;
  return runner;
}

// The extension of a path from its last "." (empty without one).
QString extensionOf(const QString& path) {
  // The dot stays in the result: "a.b.mp3" gives ".mp3".
  const int dot = path.lastIndexOf('.');
  return dot < 0 ? QString() : path.mid(dot);
}

}  // namespace

QMusicList::QMusicList(QWidget* parent) : QTabBase(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  m_strip.load(skinFile(QStringLiteral("skin/music/bg.png")));
}

void QMusicList::clearMarks() {
  m_selected = -1;
  m_hovered = -1;
  update();
}

// Rows start every 35 pixels, so a press at y = 80 gives 80 / 35 = 2, the third row, and the gap
// under a row counts as that row. A row whose file is missing ignores the press and the old
// selection stays. A press one full step or more past the end becomes -1, which responseClicked
// takes as no music.
void QMusicList::mousePressEvent(QMouseEvent* event) {
  if (!m_entries) return;
  const int row = event->pos().y() / kRowStep;
  if (row < m_entries->size() && !(*m_entries)[row].present) return;
  m_selected = row > m_entries->size() ? -1 : row;
  emit notifyMusicPanel(m_selected);
  update();
}

void QMusicList::mouseMoveEvent(QMouseEvent* event) {
  if (!m_entries) return;
  const int y = event->pos().y();
  m_hovered = -1;
  // m_hovered counts from 1, unlike m_selected: y = 40 gives 40 / 35 + 1 = 2, the row with index
  // 1. In the gap between rows, such as y = 33, it stays -1.
  if (y % kRowStep > 0 && y % kRowStep <= kRowHeight) m_hovered = y / kRowStep + 1;
  if (m_hovered > m_entries->size()) m_hovered = -1;
  update();
}

void QMusicList::leaveEvent(QEvent*) {
  m_hovered = -1;
  update();
}

void QMusicList::paintEvent(QPaintEvent*) {
  if (!m_entries) return;
  QPainter painter(this);
  for (int i = 0; i < m_entries->size(); ++i) {
    const MusicEntry& e = (*m_entries)[i];
    const int y = kRowStep * i;
    // Picks one of three 30 pixel bands of the strip: 0 plain, 1 hovered, 2 selected, the last cut
    // from y = 60. Selection is tested first, so the mouse does not change the look of a selected
    // row.
    int band = 0;
    QColor name(167, 167, 167);
    QColor duration(167, 167, 167);
    if (i == m_selected) {
      band = 2;
      name = QColor(150, 150, 150);
      duration = QColor(105, 105, 110);
    } else if (m_hovered == i + 1) {
      band = 1;
      name = duration = QColor(132, 132, 132);
    }
    // Comes after the state colours so that a missing file stays grey under the mouse too.
    if (!e.present) name = duration = QColor(210, 210, 210);
    if (!m_strip.isNull())
      painter.drawPixmap(QRect(0, y, width(), kRowHeight), m_strip,
                         QRect(0, band * kRowHeight, m_strip.width(), kRowHeight));
    painter.setFont(QFont(QStringLiteral("Microsoft YaHei"), 9));
    painter.setPen(name);
    painter.drawText(QRect(20, y, 255, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, e.name);
    painter.setFont(QFont(QStringLiteral("arail"), 9));
    painter.setPen(duration);
    painter.drawText(QRect(width() - 56, y, 30, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     e.duration);
  }
}

void QMusicPanel::setWarningRunner(WarningRunner runner) { warningRunner() = std::move(runner); }

QMusicPanel::QMusicPanel(QWidget* parent) : QPanelOwnerWnd(parent, EffectMusic) {
  m_add = new QCustomizePushButton(QString(), this,
                                   QStringLiteral("res/frame/effectpanel/music_add.png"), -1,
                                   ButtonFrames{0, 1, 1, 1, 0, 2});
  m_local = new QPushButton(QStringLiteral("   使用本地音频"), this);
  m_bottom = new QLabel(this);
  m_localName = new QLabel(this);
  m_list = new QMusicList(this);
  connect(m_list, &QMusicList::notifyMusicPanel, this, &QMusicPanel::responseClicked);
  connect(m_add, &QPushButton::clicked, this, &QMusicPanel::selectBtnClicked);
  connect(m_local, &QPushButton::clicked, this, &QMusicPanel::selectBtnClicked);
  m_top = new QWidget(this);
  m_bottom->setObjectName(QStringLiteral("lable_scrollBar_bottom"));
  m_bottom->setStyleSheet(QStringLiteral(
      "background-color:qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 rgba(238, "
      "238, 238, 255),stop:1 rgba(255, 255, 255, 255));"));
  m_add->setParent(m_top);
  m_add->raise();
  m_add->hide();
  m_local->setParent(m_top);
  m_local->setObjectName(QStringLiteral("localMusic_QMusicPanel"));
  m_local->raise();
  // setParent() leaves a widget invisible until it is shown again.
  m_local->show();
  // The list marks a catalogue track; a local file is named here, so the
  // person sees which music the work has.
  m_localName->setParent(m_top);
  m_localName->setObjectName(QStringLiteral("localName_QMusicPanel"));
  // Two lines of this size fit beside the button.
  m_localName->setStyleSheet(
      QStringLiteral("QLabel { color: rgb(102, 102, 102); font-size: 12px; }"));
  m_localName->hide();
  // Stands below the 56 pixel top strip and goes away when loadResources calls setLoaded(true).
  showLoadingLine(70);
  show();
}

// The full name is kept in m_localShown and in the tooltip, since the label may hold a shortened
// one. An empty name clears and hides the label.
void QMusicPanel::showLocalName(const QString& name) {
  m_localShown = name;
  m_localName->setToolTip(name.isEmpty() ? QString() : QStringLiteral("正在使用：%1").arg(name));
  fitLocalName();
  m_localName->setVisible(!name.isEmpty());
}

void QMusicPanel::fitLocalName() {
  // The file name has a line of its own under the words, so the room
  // beside the button is all its own; only a name longer than that is
  // shortened, in its middle, keeping its start and its extension.
  if (m_localShown.isEmpty()) {
    m_localName->clear();
    return;
  }
  // The style sheet sets the font size, so it must be applied before fontMetrics() measures;
  // otherwise the name could be cut to fit another font.
  m_localName->ensurePolished();
  m_localName->setText(QStringLiteral("正在使用：\n%1")
                           .arg(m_localName->fontMetrics().elidedText(m_localShown, Qt::ElideMiddle,
                                                                      m_localName->width())));
}

void QMusicPanel::resizeEvent(QResizeEvent*) {
  m_top->setGeometry(0, 0, width(), 56);
  m_local->setGeometry(16, 13, 126, 32);
  m_localName->setGeometry(152, 13, std::max(0, width() - 160), 32);
  // Must follow the label's new geometry, against which the name is measured: a panel 300 wide
  // leaves 140 pixels. It starts from the full name each time, so a wider panel shows more of it
  // again.
  fitLocalName();
  m_list->setGeometry(0, m_top->height(), width(), height() - m_top->height());
  m_list->show();
  m_bottom->setGeometry(0, height() - 60, width(), 60);
  m_bottom->show();
  placeLoadingLine();
}

// The report lives on the stack: receivers must read it during the emit and not keep the pointer.
void QMusicPanel::report(int event, int value) {
  MusicReport r;
  r.value = value;
  emit notifyEffectContainerOperation(static_cast<ResourceWndEvent>(event), &r);
}

// With ResourceRelay the data is a QString and not a MusicReport, so a receiver must look at the
// event before it casts.
void QMusicPanel::reportName(const QString& name) {
  QString copy = name;
  emit notifyEffectContainerOperation(ResourceRelay, &copy);
}

void QMusicPanel::loadResources(EffectType) {
  const std::vector<EffectInfo*>* list = DataCenterMgr::instance().effects(EffectMusic, L"default");
  // Without a catalogue the panel stays unloaded and keeps its loading line.
  if (list) {
    for (EffectInfo* record : *list) {
      // Guards the cast to MusicInfo below.
      if (!record || record->effect_type != EffectMusic) continue;
      const auto* music = static_cast<const MusicInfo*>(record);
      MusicEntry e;
      e.uuid = QString::fromStdWString(music->uuid);
      e.duration = QString::fromStdWString(music->duration);
      e.name = QString::fromStdWString(music->name);
      e.filePath = QString::fromStdWString(music->file.path);
      e.present = !music->file.path.empty() && QFileInfo::exists(e.filePath);
      m_entries.append(e);
    }
    bo_log(2, "show music success, count = %d\n", static_cast<int>(list->size()));
    m_list->setEntries(&m_entries);
    setLoaded(true);
  }
  // Lays the children out again; null will do, as resizeEvent does not read its argument.
  resizeEvent(nullptr);
}

// Waits for the engine's answer, and only the exact text "confirm" counts as success. The uuid "0"
// stands for music outside the catalogue: with a path it is a local file, with an empty path no
// music. After a refusal the person sees a warning and callers skip reporting the name.
bool QMusicPanel::setMusic(const QString& uuid, const QString& filePath) {
  GuiMultimediaCommand command("multimedia.set_effects");
  bo::common::json_put_wstring(command.payload, L"global", L"1");
  bo::common::json_put_wstring(command.payload, L"effect_name", L"music");
  bo::common::json_put_wstring(command.payload, L"uuid", uuid.toStdWString());
  bo::common::json_put_wstring(command.payload, L"file_path", filePath.toStdWString());
  const std::wstring answer = command.send();
  const bool confirmed = answer == L"confirm";
  if (confirmed) {
    report(ResourceApplied, 1);
    return true;
  }
  // The music shows as applied only once the engine took it.
  bo_log(2, "[effect] music refused for uuid %s\n", uuid.toUtf8().constData());
  const QString text = QStringLiteral("背景音乐设置失败");
  if (warningRunner())
    warningRunner()(this, text);
  else
    WarningWnd::showTimerWarning(this, text, true);
  return false;
}

void QMusicPanel::responseClicked(int index) {
  if (index == -1) {
    m_list->clearMarks();
    showLocalName(QString());
    setMusic(QStringLiteral("0"), QString());
    report(ResourceApplied, -1);
    reportName(QString());
    return;
  }
  if (index == -2) {
    report(ResourceVolume, 0);
    return;
  }
  // The upper bound matters: a press just under the last row makes the list emit its own size.
  if (index < 0 || index >= m_entries.size()) return;
  const MusicEntry& e = m_entries[index];
  if (!e.present) return;
  // Forgets the local file, so that a later selectResource(L"0") does not show its name.
  m_chosen.clear();
  showLocalName(QString());
  if (setMusic(e.uuid, e.filePath))
    reportName(QStringLiteral("%1%2").arg(e.name, extensionOf(e.filePath)));
}

void QMusicPanel::selectBtnClicked(bool) {
  // Pauses the preview while the file is being chosen; an empty choice resumes it below.
  report(ResourcePause, 0);
  const QString folder = QString::fromStdWString(host_link::get_config(L"path_user_file_select"));
  const QString file = m_chooseLocalFile ? m_chooseLocalFile(this, folder) : QString();
  if (file.isEmpty()) {
    report(ResourcePlay, 0);
    return;
  }
  m_chosen = file;
  host_link::remember_config(L"path_user_file_select",
                             QFileInfo(m_chosen).absolutePath().toStdWString());
  // A local file has no row, so the catalogue mark goes before the request is sent.
  m_list->clearMarks();
  if (setMusic(QStringLiteral("0"), m_chosen)) {
    reportName(QFileInfo(m_chosen).fileName());
    showLocalName(QFileInfo(m_chosen).fileName());
  }
}

// The uuid "0" means local music: it is named after the file last picked here, or by a general
// word if there is none. A uuid that is not in the list changes nothing.
void QMusicPanel::selectResource(const std::wstring& uuid) {
  if (uuid == L"0") {
    reportName(QStringLiteral("本地音乐"));
    showLocalName(m_chosen.isEmpty() ? QStringLiteral("本地音乐") : QFileInfo(m_chosen).fileName());
    return;
  }
  const QString id = QString::fromStdWString(uuid);
  for (int i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].uuid != id) continue;
    m_list->setSelectedRow(i);
    m_list->update();
    report(ResourceApplied, 1);
    reportName(QStringLiteral("%1%2").arg(m_entries[i].name, extensionOf(m_entries[i].filePath)));
    return;
  }
}

void QMusicPanel::resetSelection() {
  m_list->clearMarks();
  showLocalName(QString());
}
