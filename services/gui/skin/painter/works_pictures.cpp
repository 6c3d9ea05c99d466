// The works manager's and the upload screens' pictures: the category tabs
// and their icons, the table marks, the floating upload window, the upload
// tables' state marks and the cards of the older upload pages.

#include <QPainterPath>

#include "services/gui/skin/painter/skin_pictures.h"

namespace skin {
namespace {

const QColor kTabIcon(123, 143, 159);

// A 16 x 16 icon in one colour.
Picture icon16(const char* path, std::function<void(QPainter&, const QRectF&)> draw) {
  // The lambda keeps its own copy of draw because it runs after this function has returned, when a
  // reference would dangle. The box is the full 16 x 16; callers wanting a margin shrink it
  // themselves.
  return still(path, 16, 16, [draw](QPainter& p) { draw(p, QRectF(0, 0, 16, 16)); });
}

// A state mark of the upload tables: a pill with the state's word.
Picture stateMark(const char* path, const char* word, const QColor& colour) {
  // Only the pointer to the word is captured, not its text, so the word must outlive the picture,
  // as the string literals passed below do.
  return still(path, 56, 18, [word, colour](QPainter& p) {
    QColor fill = colour;
    fill.setAlpha(36);
    p.setPen(QPen(colour, 1));
    p.setBrush(fill);
    // A one-pixel pen is centred on its outline, so the half-pixel offset makes the border fill
    // whole pixels, from 0 to exactly 56. The radius is half the height of 17, which makes the
    // ends semicircles.
    p.drawRoundedRect(QRectF(0.5, 0.5, 55, 17), 8.5, 8.5);
    caption(p, QRectF(0, 0, 56, 18), word, 11, colour.darker(115));
  });
}

void tableCheck(QPainter& p, bool checked) {
  p.setPen(QPen(checked ? kBlue : QColor(190, 190, 190), 1));
  p.setBrush(checked ? kBlue : Qt::white);
  // Twelve plus the pen's width gives the full 13 pixels of the picture. The tick has to follow
  // the box, whose fill would cover it.
  p.drawRoundedRect(QRectF(0.5, 0.5, 12, 12), 2, 2);
  if (checked) checkMark(p, QRectF(0, 0, 13, 13), Qt::white, 1.8);
}

// The floating upload window's frame: rounded white body with a pointer
// at the top (columns 16 to 30 of the 21-pixel top band).
void layerBackground(QPainter& p) {
  p.setPen(QPen(kLightGrey, 1));
  p.setBrush(Qt::white);
  // The pointer's foot is at y 9, half a pixel inside the body's top edge at 8.5, so the two
  // shapes overlap instead of merely touching. The tip is at x 23.5, midway between 16 and 31.
  p.drawPath(
      pointedBox(QRectF(0.5, 8.5, 47, 39), 6, QPointF(16, 9), QPointF(23.5, 1), QPointF(31, 9)));
}

// The picture of an empty upload list: a cloud with an arrow.
void uploadPrompt(QPainter& p) {
  QPainterPath cloud;
  cloud.addEllipse(QRectF(4, 18, 24, 22));
  cloud.addEllipse(QRectF(14, 8, 28, 28));
  cloud.addEllipse(QRectF(30, 18, 22, 22));
  // The base spans x 4 to 52, the outer edges of the side puffs, and its bottom at y 42 lies below
  // all three ellipses.
  cloud.addRoundedRect(QRectF(4, 28, 48, 14), 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(214, 236, 248));
  p.drawPath(cloud.simplified());
  arrowUpIcon(p, QRectF(20, 22, 14, 30), kBlue, 3);
}

}  // namespace

// Appends to out and keeps what is already there; a second call with the same vector would add the
// pictures again. The states of a control lie side by side in one still picture, so its width must
// equal frame count times frame width, as in 510 = 3 x 170. A new frame width means changing the
// total and the offsets together.
void addWorksPictures(std::vector<Picture>& out) {
  const std::vector<Picture> list = {
      // Category tabs of the works manager: normal, hovered, chosen.
      still("res/works/button/work_tab_item_btn.png", 510, 36,
            [](QPainter& p) {
              // The normal frame, x 0 to 170, is not painted and keeps what the canvas started
              // with. In the chosen frame the bar must follow the white fill, which would hide it.
              p.fillRect(QRect(170, 0, 170, 36), QColor(240, 240, 240));
              p.fillRect(QRect(340, 0, 170, 36), Qt::white);
              p.fillRect(QRect(340, 0, 4, 36), kBlue);
            }),
      icon16("res/works/wk_mv.png",
             [](QPainter& p, const QRectF& b) { photoIcon(p, b, kTabIcon, 1.4); }),
      icon16("res/works/wk_embelish.png",
             [](QPainter& p, const QRectF& b) { starIcon(p, b, Qt::transparent, kTabIcon); }),
      icon16("res/works/wk_cut.png",
             [](QPainter& p, const QRectF& b) { scissorsIcon(p, b, kTabIcon, 1.4); }),
      icon16("res/works/wk_uploading.png",
             [](QPainter& p, const QRectF& b) {
               arrowUpIcon(p, b.adjusted(2, 1, -2, -1), kTabIcon, 1.6);
             }),
      icon16("res/works/wk_uploaded.png",
             [](QPainter& p, const QRectF& b) { checkMark(p, b, kTabIcon, 1.8); }),
      icon16(
          "res/works/wk_upload_fail.png",
          [](QPainter& p, const QRectF& b) { cross(p, b.adjusted(3, 3, -3, -3), kTabIcon, 1.8); }),
      // Marks of the tables.
      still("res/works/button/ck_checked_gray.png", 13, 13,
            [](QPainter& p) { tableCheck(p, true); }),
      still("res/works/button/ck_uncheck_gray.png", 13, 13,
            [](QPainter& p) { tableCheck(p, false); }),
      icon16("res/works/button/close.png",
             [](QPainter& p, const QRectF& b) { cross(p, b.adjusted(4, 4, -4, -4), kGrey, 1.6); }),
      icon16("res/works/error.png", [](QPainter& p, const QRectF& b) { badge(p, b, kRed, true); }),
      still("res/works/item_high.png", 10, 40,
            [](QPainter& p) { p.fillRect(QRect(0, 0, 10, 40), QColor(232, 246, 252)); }),
      still("res/works/item_low.png", 10, 40,
            [](QPainter& p) { p.fillRect(QRect(0, 0, 10, 40), QColor(245, 248, 250)); }),
      still("res/works/work_arrow_down_normal.png", 9, 6,
            [](QPainter& p) { triangle(p, QRectF(0, 0, 9, 6), kGrey, 2); }),
      still("res/works/work_arrow_up_normal.png", 9, 6,
            [](QPainter& p) { triangle(p, QRectF(0, 0, 9, 6), kGrey, 0); }),
      still("res/works/work_row_white.png", 20, 40,
            [](QPainter& p) { p.fillRect(QRect(0, 0, 20, 40), Qt::white); }),
      still("res/works/work_row_gray.png", 20, 40,
            [](QPainter& p) { p.fillRect(QRect(0, 0, 20, 40), QColor(247, 249, 251)); }),
      // The upload tables' icons.
      icon16("res/upload/Video1.png",
             [](QPainter& p, const QRectF& b) { filmIcon(p, b, kDarkGrey, 1.4); }),
      icon16("res/upload/delete.png",
             [](QPainter& p, const QRectF& b) { cross(p, b.adjusted(4, 4, -4, -4), kGrey, 1.6); }),
      icon16("res/upload/edit.png",
             [](QPainter& p, const QRectF& b) { pencilIcon(p, b, kDarkGrey, 1.4); }),
      icon16("res/upload/start.png", [](QPainter& p, const QRectF& b) { playIcon(p, b, kBlue); }),
      icon16("res/upload/stop.png", [](QPainter& p, const QRectF& b) { pauseIcon(p, b, kBlue); }),
      icon16("res/upload/favourite.png",
             [](QPainter& p, const QRectF& b) { starIcon(p, b, kOrange, kOrange.darker(115)); }),
      icon16("res/upload/no-favourite.png",
             [](QPainter& p, const QRectF& b) { starIcon(p, b, Qt::transparent, kGrey); }),
      icon16("res/upload/upload_icon_help.png",
             [](QPainter& p, const QRectF& b) {
               circledSign(p, b.adjusted(0.5, 0.5, -0.5, -0.5), kOrange, 1.4, "?");
             }),
      icon16("res/upload/upload_video_lock.png",
             [](QPainter& p, const QRectF& b) { lockIcon(p, b, kGrey); }),
      // Start and stop of an upload: normal, hovered, disabled.
      still("res/upload/upload_icon_start.png", 48, 16,
            [](QPainter& p) {
              // The array order is the frame order: index 2 draws the disabled icon at x 32,
              // filling the last 16 of the 48 pixels.
              const QColor c[3] = {kDarkGrey, kBlue, kDisabled};
              for (int i = 0; i < 3; ++i) playIcon(p, QRectF(i * 16, 0, 16, 16), c[i]);
            }),
      still("res/upload/upload_icon_stop.png", 48, 16,
            [](QPainter& p) {
              const QColor c[3] = {kDarkGrey, kBlue, kDisabled};
              for (int i = 0; i < 3; ++i) pauseIcon(p, QRectF(i * 16, 0, 16, 16), c[i]);
            }),
      still("res/upload/refresh.png", 32, 16,
            [](QPainter& p) {
              refreshIcon(p, QRectF(0, 0, 16, 16), kGrey, 1.6);
              refreshIcon(p, QRectF(16, 0, 16, 16), kBlue, 1.6);
            }),
      still("res/upload/upload_icon_play.png", 84, 46,
            [](QPainter& p) {
              for (int i = 0; i < 2; ++i) {
                p.setPen(QPen(Qt::white, 2));
                p.setBrush(QColor(0, 0, 0, i ? 150 : 100));
                p.drawEllipse(QRectF(i * 42 + 4, 5, 34, 34));
                // The icon's box is centred at x 22 of the frame and the disc at 21, so the
                // triangle's box sits one pixel right of the disc's middle; both are centred at y
                // 22.
                playIcon(p, QRectF(i * 42 + 11, 12, 22, 20), Qt::white);
              }
            }),
      // The big add button of an empty upload page: normal, hovered,
      // disabled.
      still("res/upload/btn_null_add.png", 543, 61,
            [](QPainter& p) {
              const QColor colours[3] = {kBlue, kBlueHover, kDisabled};
              for (int i = 0; i < 3; ++i) {
                // The one-pixel inset leaves room for the pen, which reaches 0.75 beyond the box,
                // so a border stays inside its own 181-pixel frame.
                const QRectF box(i * 181 + 1, 1, 179, 59);
                p.setPen(QPen(colours[i], 1.5, Qt::DashLine));
                p.setBrush(i == 1 ? QColor(238, 248, 253) : Qt::white);
                p.drawRoundedRect(box, 5, 5);
                plus(p, QRectF(i * 181 + 34, 22, 16, 16), colours[i], 2.5);
                // Left alignment starts the text 6 pixels after the plus's box, however wide the
                // font makes it. The const char* overload decodes the literal as UTF-8, so its
                // encoding matters.
                caption(p, QRectF(i * 181 + 56, 0, 110, 61), "添加视频", 18, colours[i], false,
                        Qt::AlignLeft | Qt::AlignVCenter);
              }
            }),
      still("res/upload/upload_pallologo.png", 95, 20,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(kBlue);
              // Without a pen the disc ends exactly at x 95, the picture's right edge, where an
              // outline would be cut off.
              p.drawEllipse(QRectF(79, 2, 16, 16));
              caption(p, QRectF(79, 2, 16, 16), "P", 11, Qt::white, true);
            }),
      still("res/upload/upload_prompt_logo.png", 54, 56, uploadPrompt),
      still("res/upload/upload_layer_bg.png", 48, 48, layerBackground),
      // Cards of the older upload pages: the card (normal, hovered; its
      // mask shapes the card) and the picture area (normal, hovered).
      still("res/upload/upload_video_bg.png", 496, 202,
            [](QPainter& p) {
              for (int i = 0; i < 2; ++i) {
                p.setPen(QPen(i ? kBlue : kLightGrey, 1));
                p.setBrush(Qt::white);
                // With its pen each card fills its 248-pixel frame exactly, the second from 248 to
                // 496, so the borders meet without overlapping. The corners outside the radius
                // stay unpainted.
                p.drawRoundedRect(QRectF(i * 248 + 0.5, 0.5, 247, 201), 4, 4);
              }
            }),
      still("res/upload/upload_video_progress.png", 456, 128,
            [](QPainter& p) {
              for (int i = 0; i < 2; ++i) {
                p.fillRect(QRect(i * 228, 0, 228, 128),
                           i ? QColor(215, 220, 226) : QColor(232, 235, 239));
                // The offsets centre the 40-pixel icon in its area: (228 - 40) / 2 = 94 and (128 -
                // 40) / 2 = 44.
                filmIcon(p, QRectF(i * 228 + 94, 44, 40, 40), QColor(170, 178, 188), 2.5);
              }
            }),
      // State marks of the upload tables.
      stateMark("res/upload/upload_state/normal.png", "正常", kGreen),
      stateMark("res/upload/upload_state/encoding.png", "转码中", kBlue),
      stateMark("res/upload/upload_state/checking.png", "审核中", kBlue),
      stateMark("res/upload/upload_state/blocked.png", "已屏蔽", kRed),
      stateMark("res/upload/upload_state/uploading.png", "上传中", kBlue),
      stateMark("res/upload/upload_state/paused.png", "已暂停", kGrey),
      stateMark("res/upload/upload_state/wait.png", "排队中", kGrey),
      stateMark("res/upload/upload_state/hashing.png", "校验中", kBlue),
      stateMark("res/upload/upload_state/error.png", "失败", kRed),
      stateMark("res/upload/upload_state/repeated.png", "重复", kOrange),
      stateMark("res/upload/upload_state/processing.png", "处理中", kBlue),
  };
  // The list is const, so each picture is copied, drawing function included. The insertion may
  // reallocate out, which invalidates references and iterators taken into it earlier.
  out.insert(out.end(), list.begin(), list.end());
}

}  // namespace skin
