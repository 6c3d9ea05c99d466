// The shell's pictures: the navigation bar and its window buttons, the
// settings menu, the login, binding, settings and upgrade dialogs, and the
// widget kit's small marks.

#include <QPainterPath>

#include "services/gui/skin/painter/skin_pictures.h"

namespace skin {
namespace {

void checkbox(QPainter& p, const QColor& border, const QColor& fill, bool tick) {
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRect(QRectF(0.5, 0.5, 10, 10));
  if (tick) checkMark(p, QRectF(0, 0, 11, 11), Qt::white, 1.6);
}

// A 40 x 20 strip of a close or delete button: the normal frame (a round
// fill, none when transparent, and a cross) and the hovered one (red).
void crossStrip(QPainter& p, const QColor& normalFill, const QColor& normalCross) {
  p.setPen(Qt::NoPen);
  p.setBrush(normalFill);
  if (normalFill.alpha() > 0) p.drawEllipse(QRectF(1, 1, 18, 18));
  cross(p, QRectF(6, 6, 8, 8), normalCross, 1.6);
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(QRectF(21, 1, 18, 18));
  cross(p, QRectF(26, 6, 8, 8), Qt::white, 1.6);
}

// A round badge with a short sign, standing for a partner site (a letter,
// never the site's own mark).
void partnerBadge(QPainter& p, const QRectF& box, const QColor& colour, const char* sign) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(box);
  caption(p, box, sign, static_cast<int>(box.height() * 0.62), Qt::white, true);
  p.restore();
}

// A partner login button of 139 x 45: a light face, the partner's badge at
// the left; the button writes its own text over it.
Picture partnerButton(const char* path, const QColor& colour, const char* sign) {
  return still(path, 417, 45, [colour, sign](QPainter& p) {
    const QColor faces[3] = {Qt::white, QColor(238, 248, 253), QColor(245, 245, 245)};
    for (int i = 0; i < 3; ++i) {
      const qreal x = i * 139;
      p.setPen(QPen(i == 1 ? kBlue : kLightGrey, 1));
      p.setBrush(faces[i]);
      p.drawRoundedRect(QRectF(x + 0.5, 0.5, 138, 44), 3, 3);
      partnerBadge(p, QRectF(x + 9, 13.5, 18, 18), i == 2 ? kDisabled : colour, sign);
    }
  });
}

// A share switch of 16 x 16 per frame: shared (the partner's colour),
// not shared (pale) and not bound (grey).
Picture shareSwitch(const char* path, const QColor& colour, const char* sign) {
  return still(path, 48, 16, [colour, sign](QPainter& p) {
    QColor pale = colour;
    pale.setAlpha(110);
    const QColor colours[3] = {colour, pale, kDisabled};
    for (int i = 0; i < 3; ++i)
      partnerBadge(p, QRectF(i * 16 + 0.5, 0.5, 15, 15), colours[i], sign);
  });
}

// A strip of button faces whose text the button writes itself.
Picture faceStrip(const char* path, int frameWidth, int height, std::vector<QColor> fills,
                  qreal radius = 2) {
  const int count = static_cast<int>(fills.size());
  return still(path, frameWidth * count, height, [frameWidth, height, fills, radius](QPainter& p) {
    buttonStrip(p, frameWidth, height, fills, radius);
  });
}

// A white window-button icon of the navigation bar, 16 x 16.
Picture windowIcon(const char* path, std::function<void(QPainter&)> draw) {
  return still(path, 16, 16, std::move(draw));
}

// A menu icon of 16 x 16 in the menu's text colour.
const QColor kMenuIcon(104, 104, 104);

// The hot keys of the program, as a card of key caps and what they do.
void hotKeyPage(QPainter& p) {
  p.fillRect(QRect(0, 0, 380, 232), Qt::white);
  caption(p, QRectF(0, 0, 380, 28), "快捷键", 14, kDarkGrey, true,
          Qt::AlignLeft | Qt::AlignVCenter);
  struct Row {
    const char* keys;
    const char* action;
  };
  const Row rows[] = {
      {"空格", "播放 / 暂停预览"},
      {"← / →", "预览后退 / 前进 0.5 秒"},
      {"↑ / ↓", "调高 / 调低预览音量"},
      // What Esc does depends on the desktop's tray: the settings page
      // writes it beside the key.
      {"Esc", ""},
  };
  qreal y = 40;
  for (const Row& row : rows) {
    const QRectF cap(0.5, y + 0.5, 96, 30);
    p.setPen(QPen(kLightGrey, 1));
    p.setBrush(kPale);
    p.drawRoundedRect(cap, 4, 4);
    p.setPen(QPen(QColor(200, 206, 214), 1));
    p.drawLine(QPointF(cap.left() + 4, cap.bottom() + 1),
               QPointF(cap.right() - 4, cap.bottom() + 1));
    caption(p, cap, row.keys, 13, kDarkGrey, true);
    caption(p, QRectF(116, y, 264, 31), row.action, 13, kDarkGrey, false,
            Qt::AlignLeft | Qt::AlignVCenter);
    y += 46;
  }
}

// The upgrade download's box: a parcel with an arrow that drops into it.
void downloadBox(QPainter& p, int frame) {
  p.setRenderHint(QPainter::Antialiasing);
  const qreal drop = (frame % 8) * 2.0;
  arrowDownIcon(p, QRectF(15, 1 + drop, 14, 16), kBlue, 2.5);
  QPainterPath box;
  box.moveTo(6, 22);
  box.lineTo(38, 22);
  box.lineTo(35, 38);
  box.lineTo(9, 38);
  box.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(205, 170, 120));
  p.drawPath(box);
  p.setBrush(QColor(185, 148, 98));
  p.drawRect(QRectF(4, 19, 36, 5));
}

}  // namespace

void addFramePictures(std::vector<Picture>& out) {
  const std::vector<Picture> list = {
      // Check boxes of the warning boxes and the volume dialog.
      still("res/frame/button/checkbox_normal.png", 11, 11,
            [](QPainter& p) { checkbox(p, kGrey, Qt::white, false); }),
      still("res/frame/button/checkbox_selected.png", 11, 11,
            [](QPainter& p) { checkbox(p, kBlue, kBlue, true); }),
      still("res/frame/button/checkbox_disable.png", 11, 11,
            [](QPainter& p) { checkbox(p, kLightGrey, QColor(240, 240, 240), false); }),
      still("res/frame/misc/error_tip.png", 40, 40,
            [](QPainter& p) { badge(p, QRectF(0, 0, 40, 40), kRed, true); }),
      still("res/setting/settings_icon_ok.png", 40, 40,
            [](QPainter& p) { badge(p, QRectF(0, 0, 40, 40), kGreen, false); }),
      still("res/setting/settings_icon_warning.png", 40, 40,
            [](QPainter& p) { badge(p, QRectF(0, 0, 40, 40), kOrange, true); }),
      still("res/frame/savefinished/popup_ok.png", 51, 40,
            [](QPainter& p) { badge(p, QRectF(5, 0, 40, 40), kGreen, false); }),
      // Play bar handle: normal left, hovered right.
      still("res/frame/misc/controlbar_icon_progress_slider.png", 32, 16,
            [](QPainter& p) {
              p.setPen(QPen(kBlue, 2));
              p.setBrush(Qt::white);
              p.drawEllipse(QRectF(2, 2, 12, 12));
              p.setBrush(kBlue);
              p.drawEllipse(QRectF(18, 2, 12, 12));
            }),
      // Scroll bar arrows.
      still("res/frame/scrollbar/up.png", 9, 9,
            [](QPainter& p) { triangle(p, QRectF(1, 2, 7, 5), kGrey, 0); }),
      still("res/frame/scrollbar/down.png", 9, 9,
            [](QPainter& p) { triangle(p, QRectF(1, 2, 7, 5), kGrey, 2); }),
      still("res/frame/button/combobox_down.png", 12, 8,
            [](QPainter& p) { chevron(p, QRectF(2, 1, 8, 6), kGrey, 1.6, 2); }),
      still("res/frame/button/combobox_up.png", 12, 8,
            [](QPainter& p) { chevron(p, QRectF(2, 1, 8, 6), kGrey, 1.6, 0); }),
      // Time tip: 13-pixel caps, a 16-pixel middle piece with the pointer.
      still("res/frame/misc/white_tips_bg.png", 46, 30,
            [](QPainter& p) {
              p.setPen(QPen(kLightGrey, 1));
              p.setBrush(Qt::white);
              p.drawPath(pointedBox(QRectF(0.5, 0.5, 45, 23), 4, QPointF(17, 23), QPointF(23, 29),
                                    QPointF(29, 23)));
            }),
      // Close buttons: strips of normal and hovered frames, and the title
      // bar's cross of the dialogs (style sheet pictures).
      still("res/frame/button/btn_close.png", 40, 20,
            [](QPainter& p) { crossStrip(p, Qt::transparent, kGrey); }),
      still("res/frame/button/dialog_close.png", 12, 12,
            [](QPainter& p) { cross(p, QRectF(1.5, 1.5, 9, 9), kGrey, 1.6); }),
      still("res/frame/button/dialog_close_hover.png", 12, 12,
            [](QPainter& p) { cross(p, QRectF(1.5, 1.5, 9, 9), Qt::white, 1.6); }),
      still("res/frame/button/round_btn_close.png", 40, 20,
            [](QPainter& p) { crossStrip(p, QColor(200, 200, 200), Qt::white); }),
      still("res/frame/button/btn_delete.png", 40, 20,
            [](QPainter& p) { crossStrip(p, QColor(0, 0, 0, 120), Qt::white); }),
      // Red bubble of field checks: the arrow lies in columns 18 to 29 of
      // the bottom 11 rows.
      still("res/frame/misc/red_tips_bg.png", 48, 42,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(kRed);
              p.drawPath(pointedBox(QRectF(0, 0, 48, 32), 5, QPointF(18, 31), QPointF(23.5, 41),
                                    QPointF(30, 31)));
            }),
      still("res/frame/misc/shadow.png", 50, 50,
            [](QPainter& p) {
              p.setPen(QPen(kLightGrey, 1));
              p.setBrush(Qt::white);
              p.drawRoundedRect(QRectF(0.5, 0.5, 49, 49), 4, 4);
            }),
      // Button faces; the buttons write their own texts on them.
      // Plain text button: normal, hovered, disabled.
      faceStrip("res/frame/button/s_button.png", 75, 30,
                {Qt::white, QColor(232, 246, 252), QColor(240, 240, 240)}),
      faceStrip("res/frame/button/m_button.png", 89, 35,
                {Qt::white, QColor(232, 246, 252), QColor(240, 240, 240)}),
      // Blue buttons: normal, hovered, (pressed,) disabled.
      faceStrip("res/frame/button/highlight_button.png", 75, 30,
                {kBlue, kBlueHover, kBluePressed, QColor(160, 210, 232)}),
      faceStrip("res/frame/button/highlight_button_m.png", 89, 35,
                {kBlue, kBlueHover, QColor(160, 210, 232)}),
      faceStrip("res/frame/button/login_button.png", 245, 35,
                {kBlue, kBlueHover, QColor(160, 210, 232)}),
      faceStrip("res/frame/button/upload_new_button.png", 60, 29,
                {kBlue, kBlueHover, QColor(160, 210, 232)}),
      faceStrip("res/frame/button/stuffcenter_backbutton.png", 105, 35, {kBlue}),
      // Tabs of the legacy upload page: normal and chosen.
      faceStrip("res/frame/button/upload_tab_pallo.png", 120, 30, {kPale, Qt::white}, 0),
      faceStrip("res/frame/button/upload_tab_vesto.png", 120, 30, {kPale, Qt::white}, 0),
      // Partner logins of the login dialog, three frames of 139 x 45.
      partnerButton("res/frame/login/share_qq_button.png", QColor(18, 150, 219), "Q"),
      partnerButton("res/frame/login/share_weibo_button.png", QColor(230, 22, 45), "微"),
      partnerButton("res/frame/login/share_pay_button.png", QColor(0, 160, 233), "支"),
      // Share switches of the upload forms.
      shareSwitch("res/frame/login/share_weibo.png", QColor(230, 22, 45), "微"),
      shareSwitch("res/frame/login/share_qqweibo.png", QColor(18, 150, 219), "腾"),
      shareSwitch("res/frame/login/share_qzone.png", QColor(250, 190, 0), "空"),
      still("res/frame/login/login_logo.png", 31, 26,
            [](QPainter& p) { logo(p, QRectF(2.5, 0, 26, 26)); }),
      // Logos.
      still("res/setting/settings_logo.png", 64, 64,
            [](QPainter& p) { logo(p, QRectF(0, 0, 64, 64)); }),
      still("res/frame/logo32.png", 32, 32, [](QPainter& p) { logo(p, QRectF(0, 0, 32, 32)); }),
      still("res/frame/logo16.png", 16, 16, [](QPainter& p) { logo(p, QRectF(0, 0, 16, 16)); }),
      // The navigation bar: its background band, logo, head, upload mark,
      // the client marker and the upload counter.
      still("res/frame/navigation/nav_bg.png", 100, 70,
            [](QPainter& p) {
              QLinearGradient band(0, 0, 0, 70);
              band.setColorAt(0, kNavy.lighter(108));
              band.setColorAt(1, kNavy);
              p.fillRect(QRect(0, 0, 100, 70), band);
            }),
      still("res/frame/navigation/logo.png", 120, 40,
            [](QPainter& p) {
              logo(p, QRectF(2, 4, 32, 32));
              caption(p, QRectF(42, 0, 78, 40), "Aro", 24, Qt::white, true,
                      Qt::AlignLeft | Qt::AlignVCenter);
            }),
      still("res/frame/navigation/head_default.png", 40, 40,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(QColor(226, 232, 240));
              p.drawEllipse(QRectF(0, 0, 40, 40));
              p.setClipRegion(QRegion(0, 0, 40, 40, QRegion::Ellipse));
              personIcon(p, QRectF(6, 8, 28, 32), QColor(160, 174, 192));
            }),
      still("res/frame/navigation/btn_upload.png", 24, 24,
            [](QPainter& p) {
              arrowUpIcon(p, QRectF(6, 2, 12, 14), Qt::white, 2);
              p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
              p.drawLine(QPointF(4, 20), QPointF(20, 20));
            }),
      still("res/frame/navigation/triangle.png", 14, 7,
            [](QPainter& p) { triangle(p, QRectF(0, 0, 14, 7), Qt::white, 0); }),
      still("res/frame/navigation/upload_count.png", 16, 16,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(kRed);
              p.drawEllipse(QRectF(0, 0, 16, 16));
            }),
      // Window buttons of the navigation bar (the style sheets name them).
      windowIcon("res/frame/navigation/btn_menu.png",
                 [](QPainter& p) {
                   p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
                   for (int y : {3, 8, 13}) p.drawLine(QPointF(2, y), QPointF(14, y));
                 }),
      windowIcon("res/frame/navigation/btn_min.png",
                 [](QPainter& p) {
                   p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
                   p.drawLine(QPointF(3, 12), QPointF(13, 12));
                 }),
      windowIcon("res/frame/navigation/btn_max.png",
                 [](QPainter& p) {
                   p.setPen(QPen(Qt::white, 1.6));
                   p.drawRect(QRectF(2.5, 2.5, 11, 11));
                   p.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
                 }),
      windowIcon("res/frame/navigation/btn_restore.png",
                 [](QPainter& p) {
                   p.setPen(QPen(Qt::white, 1.6));
                   p.drawRect(QRectF(2.5, 5.5, 8, 8));
                   p.drawPolyline(
                       QPolygonF({QPointF(5.5, 5.5), QPointF(5.5, 2.5), QPointF(13.5, 2.5),
                                  QPointF(13.5, 10.5), QPointF(10.5, 10.5)}));
                 }),
      windowIcon("res/frame/navigation/btn_close.png",
                 [](QPainter& p) { cross(p, QRectF(3, 3, 10, 10), Qt::white, 2); }),
      // The settings menu and the tray menu.
      still("res/setting/menu_item_down.png", 10, 26,
            [](QPainter& p) { p.fillRect(QRect(0, 0, 10, 26), QColor(232, 246, 252)); }),
      still("res/setting/settings_icon_settings.png", 16, 16,
            [](QPainter& p) { gearIcon(p, QRectF(1, 1, 14, 14), kMenuIcon); }),
      still("res/setting/settings_icon_update.png", 16, 16,
            [](QPainter& p) { refreshIcon(p, QRectF(0, 0, 16, 16), kMenuIcon, 1.6); }),
      still("res/setting/settings_icon_feedback.png", 16, 16,
            [](QPainter& p) { bubbleIcon(p, QRectF(0.5, 1.5, 15, 14), kMenuIcon, 1.5); }),
      still("res/setting/settings_icon_help.png", 16, 16,
            [](QPainter& p) { circledSign(p, QRectF(0.5, 0.5, 15, 15), kMenuIcon, 1.4, "?"); }),
      still("res/setting/settings_icon_about.png", 16, 16,
            [](QPainter& p) { circledSign(p, QRectF(0.5, 0.5, 15, 15), kMenuIcon, 1.4, "i"); }),
      // The settings dialog's hot-key card.
      still("res/setting/hotkey_page.png", 380, 232, hotKeyPage),
      // Animations of the upgrade dialogs.
      {"res/setting/loading.gif", 24, 24,
       [](QPainter& p, int frame) { spinner(p, QRectF(0, 0, 24, 24), frame, kBlue); }, 12},
      {"res/setting/settings_icon_box.gif", 44, 40, downloadBox, 8},
      // The round close mark of the upload and upgrade windows.
      still("res/upload/upload_icon_delete.png", 16, 16,
            [](QPainter& p) { cross(p, QRectF(4, 4, 8, 8), kGrey, 1.6); }),
  };
  out.insert(out.end(), list.begin(), list.end());
}

}  // namespace skin
