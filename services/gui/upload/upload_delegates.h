#pragma once
// Item delegates of the upload and works tables. None draws a focus frame.
// In use: TitleItemDelegate (works table), CheckBoxDelegate (column 0 of
// the uploading table and of the first-site edit dialog's list) and
// ProgressBarDelegate (column 4 of the uploading table). ButtonDelegate,
// PushButtonDelegate and PixmapDelegate are kept for tables that draw their
// buttons in cells. Check and progress values are read from Qt::UserRole.
// UI thread only.

#include <QItemDelegate>
#include <QPen>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

class TitleItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TitleItemDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

class CheckBoxDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit CheckBoxDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The style's check indicator, centred in the cell.
  static QRect checkRect(const QRect& cell);
};

class ProgressBarDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ProgressBarDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The bar's label for a value in per mille: 456 gives "45.6%".
  static QString progressText(int perMille);
  // As wide as the cell, 14 pixels high, centred vertically.
  static QRect progressRect(const QRect& cell);

 private:
  QPen m_pen;
};

class ButtonDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ButtonDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // 30 x 30 centred in the cell.
  static QRect buttonRect(const QRect& cell);

 private:
  QStyleOptionButton m_startStop;
  QStyleOptionButton m_edit;
  QStyleOptionButton m_delete;
};

class PushButtonDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit PushButtonDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};

class PixmapDelegate : public QItemDelegate {
  Q_OBJECT
 public:
  explicit PixmapDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  QPixmap m_favourite;
  QPixmap m_noFavourite;
  QPixmap m_video;
  QPixmap m_start;
  QPixmap m_stop;
  QPixmap m_edit;
  QPixmap m_delete;
};
