#pragma once
// The two category bars of the material centre: one button per effect type
// (music hidden) with a back-to-editing button, and one button per category
// of the chosen type after "全部" (all). UI thread only.

#include <map>
#include <string>
#include <utility>

#include <QList>
#include <QWidget>

#include "services/gui/core/feature_type.h"

class QCustomizePushButton;
class QPushButton;

class MaterialMainCategory : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialMainCategory(QWidget* parent = nullptr);

  // Types 2 to 8 highlight their own button; anything else the theme's.
  void select_category(int type, const std::wstring& sub_id);
  void set_back_feature(FeatureType feature) { m_backFeature = feature; }
  FeatureType back_feature() const { return m_backFeature; }

  int highlighted() const { return m_highlighted; }
  QPushButton* categoryButton(int type) const { return m_buttons.value(type); }
  QCustomizePushButton* backButton() const { return m_back; }

  static QString normalStyle(int type);
  static QString activeStyle(int type);

 signals:
  void notify_select_main_category(int type, std::wstring sub_id);
  void notify_back_edit_feature(FeatureType feature, void* data);

 public slots:
  void click_back_edit();
  void select_main_category();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void highlight(int type);

  QList<QPushButton*> m_buttons;
  QCustomizePushButton* m_back;
  std::map<QPushButton*, int> m_typeOf;
  int m_highlighted = 10;
  FeatureType m_backFeature = FeatureNone;
};

class MaterialSubCategory : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialSubCategory(QWidget* parent = nullptr);

  // Rebuilds the bar for the type; false when the type has no categories.
  bool load_sub_categories(int type, const std::wstring& sub_id);

  QPushButton* selectedButton() const { return m_selected; }
  // The category buttons after "全部", in the file's order.
  const QList<QPushButton*>& buttons() const { return m_buttons; }
  QPushButton* allButton() const { return m_all; }
  const std::pair<std::wstring, std::wstring>& current() const { return m_current; }

  static const char* normalStyle();
  static const char* selectedStyle();

 signals:
  void notify_select_sub_category(std::wstring id, std::wstring name);

 public slots:
  void select_sub_category();

 private:
  QList<QPushButton*> m_buttons;
  QPushButton* m_all = nullptr;
  std::map<QPushButton*, std::pair<std::wstring, std::wstring>> m_entries;  // name, id
  QPushButton* m_selected = nullptr;
  std::pair<std::wstring, std::wstring> m_current{L"全部", L"0"};
};
