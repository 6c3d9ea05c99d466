#pragma once
// The bases of the effect area: QPanelOwnerWnd, one owner window per effect
// type driven by the effect container through eight operations, and
// QResourcePanel, a grid of effect tiles of one category with a selection
// mark, page state and the deletion of a downloaded material once the
// engine says it does not use it. UI thread only.

#include <functional>
#include <string>
#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

#include "services/gui/datacenter/effect_types.h"
#include "services/gui/effectarea/tile_report.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class QCustomizeLabel;
class QLabel;
class QLineEdit;
class QResourceWndBase;

// Paints the style sheet's background through the widget's style.
void paintStyledBackground(QWidget* widget);

class QPanelOwnerWnd : public QWidget {
  Q_OBJECT
 public:
  QPanelOwnerWnd(QWidget* parent, EffectType type);

  EffectType ownedType() const { return m_type; }
  bool isLoaded() const { return m_loaded; }
  // Loaded: the effects are shown, and the loading line goes.
  void setLoaded(bool on);
  // The line of an owner without effects follows what the data centre
  // knows: loading, or why they could not be loaded once it tried.
  void refreshLoadingLine();

  virtual void addCategoryPanel(const std::vector<EffectInfo*>* effects,
                                const std::wstring& categoryId);
  virtual void refreshPanel() {}
  virtual void loadResources(EffectType) {}
  virtual void reloadCategory(EffectType, const std::wstring&) {}
  virtual void updateResource(const std::wstring&, const std::wstring&) {}
  virtual void resetSelection() = 0;
  virtual void selectIndex(int) {}
  virtual void selectResource(const std::wstring&) {}

 signals:
  void notifyEffectContainerOperation(ResourceWndEvent event, void* data);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A line that says the effects are loading, shown in the empty panel
  // until they are: on a first start the effect pack is still being
  // fetched and unpacked. top: where it goes, below the panel's own bars.
  void showLoadingLine(int top);
  // Keeps the line across the panel's width (from resizeEvent).
  void placeLoadingLine();
  // The line goes to top (a panel whose bars grew).
  void moveLoadingLine(int top);

 private:
  EffectType m_type;
  bool m_loaded = false;
  QLabel* m_loading = nullptr;
  int m_loadingTop = 0;
};

class QResourcePanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTilesPerPage = 12;
  // The fade laid over the bottom of the scroll area a panel stands in:
  // the panel keeps room below its last row, so that row and its captions
  // scroll clear of it.
  static constexpr int kBottomShadeHeight = 60;

  // Shows the in-use warning over the panel; tests replace it (the box is
  // modal). An empty runner restores the box.
  using WarningRunner = std::function<void(QWidget* over, const QString& text)>;
  static void setWarningRunner(WarningRunner runner);

  QResourcePanel(QWidget* parent, const std::wstring& categoryId, int tag);
  ~QResourcePanel() override;

  virtual void layoutTiles(int x, int y);
  virtual void addTile(QResourceWndBase* tile);
  virtual bool removeTile(QResourceWndBase* tile);
  virtual void setResources(const std::vector<EffectInfo*>*) {}
  virtual bool isSubtitlePanel() const { return false; }
  virtual void selectFirstTile();
  virtual void selectTileAt(int index);

  void addConnectedTile(QResourceWndBase* tile);
  void markFirstTile();
  QResourceWndBase* tileAt(int index) const;
  void clearTiles();
  void refreshTileByUuid(const std::wstring& uuid);
  int indexOfUuid(const std::wstring& uuid) const;
  QResourceWndBase* tileByUuid(const std::wstring& uuid) const;
  void selectUuid(const std::wstring& uuid);
  void clickUuid(const std::wstring& uuid);

  const std::wstring& category() const { return m_category; }
  int page() const { return m_page; }
  int pageCount() const;
  int tileCount() const { return m_tiles.size(); }
  const QList<QResourceWndBase*>& tiles() const { return m_tiles; }
  QResourceWndBase* rememberedTile() const { return m_remembered; }
  QCustomizePushButton* previousButton() const { return m_previous; }
  QCustomizePushButton* nextButton() const { return m_next; }
  QCustomizePushButton* confirmButton() const { return m_confirm; }
  QLineEdit* pageEdit() const { return m_pageEdit; }
  QCustomizeLabel* pageLabel() const { return m_pageLabel; }

 public slots:
  virtual void responseEffectWndOperation(QResourceWndBase* tile, void* report);
  void responseBtnClicked(CustomizeButtonOperation oper, QCustomizePushButton* button);
  void deleteResourceWnd();
  void slotProcessPost(void* request);

 signals:
  void notifyPanelWrapperOperation(ResourceWndEvent event, void* data);
  void notifyPostSignal(void* request);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void updatePageControls();

 private:
  bool materialInUse(QResourceWndBase* tile);

  int m_tag;
  int m_page = 0;
  bool m_layout = true;
  std::wstring m_category;
  QCustomizePushButton* m_previous;
  QCustomizePushButton* m_next;
  QCustomizePushButton* m_confirm;
  QLineEdit* m_pageEdit;
  QCustomizeLabel* m_pageLabel;
  QResourceWndBase* m_remembered = nullptr;
  QList<QResourceWndBase*> m_tiles;
  // Posted deletions not run yet; freed with the panel.
  std::vector<void*> m_pending;
};
