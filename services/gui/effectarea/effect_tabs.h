#pragma once
// The effect area's tab bars: QMainEffectTab, one picture button per effect
// type (which are shown depends on the editing feature; laid out as a row
// with scroll arrows, as rows or as one column), and QSubTab, one text
// button per category of a type. QTab keeps exactly one button checked and
// reports clicks. UI thread only.

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include "services/gui/datacenter/effect_types.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class QButtonGroup;
class QPushButton;

class QTab : public QWidget {
  Q_OBJECT
 public:
  explicit QTab(QWidget* parent);

  virtual void createButtons() {}
  virtual void selectIndex(int index);

  QCustomizePushButton* tabAt(int index) const;
  const QList<QCustomizePushButton*>& buttons() const { return m_buttons; }

 public slots:
  virtual void responseBtnClick(CustomizeButtonOperation oper, QCustomizePushButton* btn);

 signals:
  void notifyClicked(EffectType type, void* data);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Checks the buttons of that identifier, unchecks the others.
  void markChecked(int id);

  QList<QCustomizePushButton*> m_buttons;
};

class QMainEffectTab : public QTab {
  Q_OBJECT
 public:
  explicit QMainEffectTab(QWidget* parent);

  void createButtons() override;
  void selectIndex(int index) override;

  void setFeature(int feature);
  void setLayoutMode(int mode);
  void setTabChecked(int index, bool checked);
  int barHeight() const;

  int feature() const { return m_feature; }
  int layoutMode() const { return m_mode; }
  int visibleCount() const { return m_visibleCount; }
  int firstVisible() const { return m_first; }
  const QList<QCustomizePushButton*>& shownButtons() const { return m_shown; }
  QPushButton* leftArrow() const { return m_left; }
  QPushButton* rightArrow() const { return m_right; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void slots_btnLeft_released();
  void slots_btnRight_released();

 private:
  void layoutButtons();
  void showWindow();
  void scrollIntoView(QCustomizePushButton* button);

  int m_feature = 0;
  int m_mode = 0;
  int m_rows = 1;
  QPushButton* m_left;
  QPushButton* m_right;
  int m_perRow = 6;
  int m_buttonWidth = 52;
  int m_visibleCount = 0;
  int m_first = 0;
  QList<QCustomizePushButton*> m_shown;
};

class QSubTab : public QTab {
  Q_OBJECT
 public:
  explicit QSubTab(QWidget* parent);
  ~QSubTab() override;

  void setTitles(const QStringList& titles);
  void createButtons() override;
  const QStringList& titles() const { return m_titles; }

 public slots:
  void responseBtnClick(CustomizeButtonOperation oper, QCustomizePushButton* btn) override;

 signals:
  void notifySubtitlePanleClicked(QCustomizePushButton* btn);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPixmap* m_strip = nullptr;
  QStringList m_titles;
  QButtonGroup* m_group = nullptr;
};
