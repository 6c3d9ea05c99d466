#pragma once
// Layout of a page for adding interactive elements to a video: a player
// window, element type buttons (text annotation, promotion link, tip), a
// text annotation editor and a strip for video controls. The page has no
// behaviour beyond its layout; nothing in the system opens it.

#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QScrollArea;
class PlayerWnd;

class QInteractiveText : public QWidget {
  Q_OBJECT
 public:
  explicit QInteractiveText(QWidget* parent = nullptr);
};

class QInteractiveBottomArea : public QWidget {
  Q_OBJECT
 public:
  explicit QInteractiveBottomArea(QWidget* parent = nullptr);
  void addControl(QWidget* widget);
  QScrollArea* scrollArea() const { return m_scrollArea; }

 public slots:
  void slotAddVideoControl(int) {}

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QScrollArea* m_scrollArea;
  QHBoxLayout* m_controls;
};

class QInteractBase : public QWidget {
  Q_OBJECT
 public:
  QInteractBase(QWidget* parent, int type);
  int interactType() const { return m_type; }

 signals:
  void notifyCurrentInteractType(int type);

 private:
  int m_type;
};

class QInteractiveEditPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QInteractiveEditPanel(QWidget* parent = nullptr);
  PlayerWnd* player() const { return m_player; }
  QInteractiveBottomArea* bottomArea() const { return m_bottom; }
  QButtonGroup* typeGroup() const { return m_group; }

 public slots:
  void slotInteractiveType(int) {}

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* m_bottomOperationArea;
  PlayerWnd* m_player;
  QInteractiveText* m_text;
  QInteractiveBottomArea* m_bottom;
  QButtonGroup* m_group;
};
