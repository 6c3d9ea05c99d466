#pragma once
// The size tab of the effect area: the output picture size of the work
// (recommended = the source size, or a ratio with a typed width or height
// inside the engine's limits, fitted or cut). Every change goes to the engine
// as "multimedia.set_resolution_info"; cutting drives the crop layer through
// crop commands (event 8). Saving locks the choice until "修改尺寸".

#include <map>
#include <string>
#include <vector>

#include "services/gui/effectarea/crop_command.h"
#include "services/gui/effectarea/qresource_panel.h"
#include "services/gui/effectarea/tile_report.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// One entry of the engine's "size_info" list.
struct SizeEntry {
  int module = 0;
  int ratio = 0;
  bool crop = false;
  int max_w = 0;
  int max_h = 0;
  int min_w = 0;
  int min_h = 0;
};

// The bounds for one ratio mode and one cut choice.
struct SizeLimit {
  int maxWidth = 0;
  int maxHeight = 0;
  int minWidth = 0;
  int minHeight = 0;
};

class QSizePanel : public QPanelOwnerWnd {
  Q_OBJECT
 public:
  QSizePanel(QWidget* parent, EffectType type);

  void setSourceSize(int width, int height);
  void setSizeLimits(const std::vector<SizeEntry>& list);
  bool hasSourceSize() const { return m_srcWidth >= 1 && m_srcHeight >= 1; }
  void setCropBox(int left, int top, int bottom);
  void resetPanel(int feature);
  void restoreAppliedSize();
  void restoreFromEffectInfo(const std::wstring& text);
  void resetSelection() override;

  // What the play window reads to size its crop layer.
  bool cutChosen() const { return m_cut; }
  bool editing() const { return m_editing; }
  int panelMode() const { return m_panelMode; }
  int ratioMode() const { return m_ratioMode; }

 signals:
  void signals_resetRecommend();
  void signals_srcratio(bool on);

 public slots:
  void btnProportionRecommendClicked();
  void btnProportionClicked();
  void btnProportion169Clicked();
  void btnProportion43Clicked();
  void btnProportion11Clicked();
  void btnFitClicked();
  void btnCutClicked();
  void ResolutionXtextChanged(const QString& text);
  void ResolutionYtextChanged(const QString& text);
  void ResolutionXfocusOut();
  void ResolutionYfocusOut();
  void btncompletepressed();
  void slots_resetRecommend();
  void response_srcratio(bool) {}
  void btnRecommendClicked();
  void btnCustomClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent*) override {}

 private:
  void buildForm();
  void layoutBody();
  void chooseRatio(int mode, float value, QPushButton* button);
  void selectRecommended(bool send);
  // The recommended size beside 推荐, shown only when there is one.
  void showRecommendedSize();
  void changeMaxMin();
  void fitEdits();
  int widthFor(int height) const;
  int heightFor(int width) const;
  void updateDrivingRule();
  void showMessage(bool maximum);
  void hideMessage();
  void cropCommand(int kind);
  void emitCrop(int code, int ratio = 0, int w = 0, int h = 0, int x = 0, int y = 0);
  bool sendResolution(int width, int height, int x, int y, int ratio, bool crop, bool finished,
                      int opportunity);
  void setChoiceButtonsEnabled(bool on);
  void switchRatiosOff();
  int editWidth() const;
  int editHeight() const;
  void setEdits(int w, int h);
  int recommendedRatioMode() const { return m_feature == 5 ? 0 : 1; }

  QWidget* m_all;
  QWidget* m_bar;
  QWidget* m_body;
  QPushButton* m_btnProportionRecommend;
  QPushButton* m_btnProportion;
  QPushButton* m_btnProportion169;
  QPushButton* m_btnProportion43;
  QPushButton* m_btnProportion11;
  QLabel* m_sizetype;
  QLabel* m_type;
  QLineEdit* m_ResolutionX;
  QLineEdit* m_ResolutionY;
  QLabel* m_LabelX;
  QPushButton* m_btnFit;
  QPushButton* m_btnCut;
  QLabel* m_Labelmessage;
  QLabel* m_message;
  QLabel* m_LabelXRecommend;
  QLabel* m_LabelRecommendX;
  QLabel* m_LabelYRecommend;
  QPushButton* m_btncomplete;
  QPushButton* m_btncompleteed;
  QLabel* m_bottom;
  QButtonGroup* m_ratioGroup;
  QButtonGroup* m_fitGroup;

  std::map<int, SizeLimit> m_cutTable;
  std::map<int, SizeLimit> m_fitTable;
  const std::map<int, SizeLimit>* m_table = nullptr;
  int m_panelMode = 1;
  int m_ratioMode = 0;
  float m_ratio = 1;
  bool m_cut = false;
  int m_srcWidth = 0;
  int m_srcHeight = 0;
  float m_srcRatio = 1;
  int m_cropLeft = 0;
  int m_cropTop = 0;
  int m_cropBottom = 0;
  bool m_editing = true;
  struct Applied {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int ratioMode = 0;
    bool cut = false;
    int panelMode = 1;
  } m_applied;
  bool m_savedOnce = false;
  bool m_ready = true;
  bool m_resetPending = false;
  int m_lastCropKind = 0;
  int m_feature = 0;
  SizeLimit m_limits;
  bool m_widthDriven = false;
};

// The object the effect container makes for the size tab.
class QSizePanelWrapper : public QSizePanel {
  Q_OBJECT
 public:
  QSizePanelWrapper(QWidget* parent, EffectType type);
};
