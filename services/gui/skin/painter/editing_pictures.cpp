// The editing workspace's pictures: the start page, the tool bar and the
// play bar, the strip cells, the save-completed window, the embellish
// screen's voice and subtitle controls, the effect panels and the
// material centre.

#include <QPainterPath>

#include "services/gui/skin/painter/skin_pictures.h"

namespace skin {
namespace {

// The cut position's tip: a dark band with a clock face where the label's
// text (drawn from x 36 on) does not go.
void cutDuration(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 190));
  p.drawRoundedRect(QRectF(0, 0, 100, 22), 4, 4);
  clockIcon(p, QRectF(9, 2, 18, 18), Qt::white, 1.5);
}

// The strip's scissors, one 24 x 24 frame each for normal, hovered and
// pressed.
void scissors(QPainter& p) {
  const QColor blades[] = {kGrey, kBlue, kDarkBlue};
  for (int i = 0; i < 3; ++i) {
    const qreal x = i * 24;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x + 0.5, 0.5, 23, 23));
    scissorsIcon(p, QRectF(x + 4, 3, 16, 17), blades[i], 2);
  }
}

// The "no effect" tile: a struck-through circle on a light square.
void noneTile(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(244, 244, 244));
  p.drawRect(QRectF(0, 0, 80, 80));
  p.setPen(QPen(kGrey, 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(22, 22, 36, 36));
  p.drawLine(QLineF(28.5, 51.5, 51.5, 28.5));
}

// A tag with a triangle pointing forward (pre-video) or back (post-video).
void themeTag(QPainter& p, bool forward) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 140));
  p.drawRoundedRect(QRectF(0, 0, 47, 22), 4, 4);
  triangle(p, forward ? QRectF(18, 5, 12, 12) : QRectF(17, 5, 12, 12), Qt::white, forward ? 1 : 3);
}

// One effect tab: three frames of 76 x 40 (normal, hovered, checked), each
// with the tab's title in white.
Picture effectTab(const char* path, const char* title, QColor normal, QColor hover) {
  return still(path, 228, 40, [normal, hover, title](QPainter& p) {
    buttonStrip(p, 76, 40, {normal, hover, normal.darker(125)});
    for (int i = 0; i < 3; ++i) caption(p, QRectF(i * 76, 0, 76, 40), title, 14, Qt::white);
  });
}

// Two frames (normal, hovered) of a word button of the style sheets: a
// blue face with white words, or a white face with grey words.
Picture wordButton(const char* path, int w, int h, const char* words, bool primary,
                   int pixelSize = 14) {
  return still(path, 2 * w, h, [w, h, words, primary, pixelSize](QPainter& p) {
    for (int i = 0; i < 2; ++i) {
      const QRectF box(i * w, 0, w, h);
      if (primary) {
        buttonFace(p, box, i ? kBlueHover : kBlue, 3);
        caption(p, box, words, pixelSize, Qt::white);
      } else {
        p.setPen(QPen(i ? kBlue : kLightGrey, 1));
        p.setBrush(i ? QColor(238, 248, 253) : Qt::white);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        caption(p, box, words, pixelSize, i ? kBlue : kDarkGrey);
      }
    }
  });
}

// Three frames (normal, hovered, disabled) of an icon button of the tool
// bar, 34 x 39.
Picture toolButton(const char* path,
                   std::function<void(QPainter&, const QRectF&, const QColor&)> icon) {
  return still(path, 102, 39, [icon](QPainter& p) {
    const QColor borders[3] = {kLightGrey, kBlue, QColor(226, 230, 235)};
    const QColor fills[3] = {Qt::white, QColor(238, 248, 253), QColor(247, 248, 250)};
    const QColor marks[3] = {kDarkGrey, kBlue, kDisabled};
    for (int i = 0; i < 3; ++i) {
      const QRectF box(i * 34, 0, 34, 39);
      p.setPen(QPen(borders[i], 1));
      p.setBrush(fills[i]);
      p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
      icon(p, QRectF(box.left() + 8, 10.5, 18, 18), marks[i]);
    }
  });
}

// A start page picture: a light card with the feature's drawing, its name
// and what it makes.
void startCard(QPainter& p, int w, const char* title, const char* hint,
               const std::function<void(QPainter&, const QRectF&)>& drawing) {
  const int h = 368;
  p.setPen(QPen(kLightGrey, 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(0.5, 28.5, w - 1, h - 41), 10, 10);
  drawing(p, QRectF((w - 200) / 2.0, 60, 200, 150));
  caption(p, QRectF(0, 226, w, 36), title, 24, QColor(70, 80, 95), true);
  caption(p, QRectF(10, 266, w - 20, 24), hint, 14, kGrey);
  caption(p, QRectF(10, 292, w - 20, 24), "也可以把文件直接拖到窗口里", 13, QColor(178, 178, 178));
}

void photoStack(QPainter& p, const QRectF& box) {
  const QColor cards[] = {QColor(255, 214, 153), QColor(158, 214, 255), QColor(186, 230, 170)};
  for (int i = 0; i < 3; ++i) {
    p.save();
    p.translate(box.center());
    p.rotate(-12 + i * 12);
    const QRectF card(-60, -48, 120, 96);
    p.setPen(QPen(QColor(225, 229, 235), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(cards[i]);
    p.drawRect(card.adjusted(8, 8, -8, -20));
    p.restore();
  }
  photoIcon(p, QRectF(box.center().x() - 38, box.center().y() - 34, 76, 56), Qt::white, 3);
  musicIcon(p, QRectF(box.right() - 44, box.top() - 4, 40, 40), kBlue, 3);
}

void filmFrame(QPainter& p, const QRectF& box) {
  const QRectF film(box.left() + 10, box.top() + 20, box.width() - 20, box.height() - 40);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 80, 95));
  p.drawRoundedRect(film, 6, 6);
  p.setBrush(Qt::white);
  for (int i = 0; i < 9; ++i) {
    const qreal x = film.left() + 8 + i * (film.width() - 16) / 9;
    p.drawRoundedRect(QRectF(x, film.top() + 5, 10, 8), 2, 2);
    p.drawRoundedRect(QRectF(x, film.bottom() - 13, 10, 8), 2, 2);
  }
  QLinearGradient sky(film.topLeft(), film.bottomLeft());
  sky.setColorAt(0, QColor(120, 200, 245));
  sky.setColorAt(1, QColor(200, 235, 255));
  p.setBrush(sky);
  p.drawRect(film.adjusted(8, 20, -8, -20));
}

void embellishDrawing(QPainter& p, const QRectF& box) {
  filmFrame(p, box);
  starIcon(p, QRectF(box.right() - 58, box.top() + 4, 44, 44), kOrange, QColor(225, 140, 20));
  starIcon(p, QRectF(box.left() + 20, box.bottom() - 52, 30, 30), QColor(255, 220, 120),
           QColor(225, 170, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 120));
  p.drawRoundedRect(QRectF(box.center().x() - 50, box.bottom() - 62, 100, 20), 3, 3);
  caption(p, QRectF(box.center().x() - 50, box.bottom() - 62, 100, 20), "字幕", 13, Qt::white);
}

void cutJoinDrawing(QPainter& p, const QRectF& box) {
  filmFrame(p, box);
  p.setPen(QPen(Qt::white, 3, Qt::DashLine));
  p.drawLine(QPointF(box.center().x(), box.top() + 14),
             QPointF(box.center().x(), box.bottom() - 14));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(box.center().x() - 22, box.top() - 6, 44, 44));
  scissorsIcon(p, QRectF(box.center().x() - 14, box.top() + 2, 28, 30), kBlue, 3);
}

// The save-completed window's banner: a tick and the words.
void savedBanner(QPainter& p) {
  badge(p, QRectF(40, 1.5, 32, 32), kGreen, false);
  caption(p, QRectF(80, 0, 226, 35), "视频保存成功！", 22, QColor(70, 80, 95), true,
          Qt::AlignLeft | Qt::AlignVCenter);
}

// A spin box's button background and its arrow (7 x 7).
Picture spinBackground(const char* path, bool up) {
  return still(path, 16, 11, [up](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 242, 245));
    p.drawRect(QRectF(0, up ? 0 : 0, 16, 11));
    p.setPen(QPen(kLightGrey, 1));
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, 11));
  });
}

Picture spinArrow(const char* path, bool up, const QColor& colour) {
  return still(path, 7, 7, [up, colour](QPainter& p) {
    triangle(p, QRectF(0, 1.5, 7, 4), colour, up ? 0 : 2);
  });
}

// Two frames (normal, hovered) of an icon of the subtitle bar, 16 x 20:
// the bar's layout (three icons, a finish button three frames wide and
// their gaps) then fits its 170 pixels, and without colour its 95.
Picture barIcon(const char* path,
                std::function<void(QPainter&, const QRectF&, const QColor&)> icon) {
  return still(path, 32, 20, [icon](QPainter& p) {
    icon(p, QRectF(0.5, 2.5, 15, 15), kDarkGrey);
    icon(p, QRectF(16.5, 2.5, 15, 15), kBlue);
  });
}

// A page arrow of the effect and material panels: normal, hovered,
// pressed and disabled frames.
Picture pageArrow(const char* path, int size, bool left) {
  return still(path, 4 * size, size, [size, left](QPainter& p) {
    const QColor rings[4] = {kLightGrey, kBlue, kDarkBlue, QColor(232, 232, 232)};
    const QColor marks[4] = {kDarkGrey, kBlue, kDarkBlue, kDisabled};
    for (int i = 0; i < 4; ++i) {
      const QRectF box(i * size + 0.5, 0.5, size - 1, size - 1);
      p.setPen(QPen(rings[i], 1));
      p.setBrush(i == 2 ? QColor(232, 246, 252) : Qt::white);
      p.drawEllipse(box);
      chevron(p, box.adjusted(size * 0.3, size * 0.28, -size * 0.3, -size * 0.28), marks[i], 1.8,
              left ? 3 : 1);
    }
  });
}

// A corner ribbon over a material or effect tile, with its word.
void ribbon(QPainter& p, const QColor& colour, const char* word) {
  QPainterPath corner;
  corner.moveTo(0, 0);
  corner.lineTo(40, 0);
  corner.lineTo(0, 40);
  corner.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(corner);
  p.save();
  p.translate(12, 12);
  p.rotate(-45);
  caption(p, QRectF(-16, -7, 32, 14), word, 10, Qt::white, true);
  p.restore();
}

Picture cornerRibbon(const char* path, const QColor& colour, const char* word) {
  return still(path, 40, 40, [colour, word](QPainter& p) { ribbon(p, colour, word); });
}

}  // namespace

void addEditingPictures(std::vector<Picture>& out) {
  const std::vector<Picture> list = {
      // The start page: a picture per feature and its add button (two
      // frames, normal and hovered, of the style sheets).
      still("skin/initialise/mv.png", 379, 368,
            [](QPainter& p) { startCard(p, 379, "图片MV", "把照片做成带音乐的视频", photoStack); }),
      still("skin/initialise/embelishvide.png", 491, 368,
            [](QPainter& p) {
              startCard(p, 491, "美化视频", "给视频加字幕、滤镜、饰品和配音", embellishDrawing);
            }),
      still("skin/initialise/clipconnect.png", 458, 368,
            [](QPainter& p) {
              startCard(p, 458, "剪辑视频", "剪掉不要的片段，把视频和图片拼在一起", cutJoinDrawing);
            }),
      wordButton("skin/initialise/mv_add.png", 166, 50, "+  添加图片", true, 18),
      wordButton("skin/initialise/embelishvide_add.png", 166, 50, "+  添加视频", true, 18),
      wordButton("skin/initialise/clipconnect_add.png", 215, 50, "+  添加视频或图片", true, 18),
      // The edit tool bar's icon buttons.
      toolButton(
          "res/frame/button/btn_turnleft.png",
          [](QPainter& p, const QRectF& b, const QColor& c) { rotateIcon(p, b, c, 1.8, false); }),
      toolButton(
          "res/frame/button/btn_turnright.png",
          [](QPainter& p, const QRectF& b, const QColor& c) { rotateIcon(p, b, c, 1.8, true); }),
      toolButton("res/frame/button/btn_time.png",
                 [](QPainter& p, const QRectF& b, const QColor& c) { clockIcon(p, b, c, 1.8); }),
      toolButton("res/frame/button/btn_tool_delete.png",
                 [](QPainter& p, const QRectF& b, const QColor& c) { trashIcon(p, b, c, 1.8); }),
      // The play bar: play and pause (normal, hovered, disabled).
      still("res/frame/button/controlbar_icon_play.png", 90, 30,
            [](QPainter& p) {
              const QColor colours[3] = {QColor(235, 235, 235), kBlue, QColor(150, 150, 150)};
              for (int i = 0; i < 3; ++i) playIcon(p, QRectF(i * 30 + 4, 4, 22, 22), colours[i]);
            }),
      still("res/frame/button/controlbar_icon_pause.png", 90, 30,
            [](QPainter& p) {
              const QColor colours[3] = {QColor(235, 235, 235), kBlue, QColor(150, 150, 150)};
              for (int i = 0; i < 3; ++i) pauseIcon(p, QRectF(i * 30 + 4, 4, 22, 22), colours[i]);
            }),
      // The volume dialog's handle: normal, hovered, disabled.
      still("res/frame/recordvoice/controlbar_icon_volume_slider.png", 36, 15,
            [](QPainter& p) {
              const QColor fills[3] = {Qt::white, QColor(232, 246, 252), QColor(240, 240, 240)};
              for (int i = 0; i < 3; ++i) {
                p.setPen(QPen(i == 2 ? kDisabled : kBlue, 1.5));
                p.setBrush(fills[i]);
                p.drawRoundedRect(QRectF(i * 12 + 1, 1, 10, 13), 3, 3);
              }
            }),
      // Strip cells: the scissors, the cut position's tip, the handles of a
      // clip's range, the placeholders and the theme and transition marks.
      still("res/frame/button/btn_cut.png", 72, 24, scissors),
      still("res/frame/button/cut_duration.png", 100, 22, cutDuration),
      still("res/frame/button/clip_handle.png", 12, 60,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(kBlue);
              p.drawRoundedRect(QRectF(2, 0, 8, 60), 3, 3);
              p.setPen(QPen(Qt::white, 1));
              for (int y : {26, 30, 34}) p.drawLine(QPointF(4, y), QPointF(8, y));
            }),
      still("res/frame/button/landscape_drag_left_button.png", 20, 60,
            [](QPainter& p) {
              for (int i = 0; i < 2; ++i) {
                p.setPen(Qt::NoPen);
                p.setBrush(i ? kBlueHover : kBlue);
                p.drawRoundedRect(QRectF(i * 10 + 1, 0, 8, 60), 3, 3);
                chevron(p, QRectF(i * 10 + 3, 26, 4, 8), Qt::white, 1.2, 3);
              }
            }),
      still("res/frame/button/landscape_drag_right_button.png", 20, 60,
            [](QPainter& p) {
              for (int i = 0; i < 2; ++i) {
                p.setPen(Qt::NoPen);
                p.setBrush(i ? kBlueHover : kBlue);
                p.drawRoundedRect(QRectF(i * 10 + 1, 0, 8, 60), 3, 3);
                chevron(p, QRectF(i * 10 + 3, 26, 4, 8), Qt::white, 1.2, 1);
              }
            }),
      still("skin/mv/pre.png", 47, 22, [](QPainter& p) { themeTag(p, true); }),
      still("skin/mv/post.png", 47, 22, [](QPainter& p) { themeTag(p, false); }),
      still("skin/mv/transiton.png", 22, 16,
            [](QPainter& p) {
              p.setPen(QPen(kBlue, 1));
              p.setBrush(QColor(51, 180, 233, 90));
              p.drawRect(QRectF(1.5, 1.5, 11, 11));
              p.setBrush(kBlue);
              p.drawRect(QRectF(8.5, 3.5, 11, 11));
            }),
      still("skin/mv/nopicture.png", 100, 56,
            [](QPainter& p) { p.fillRect(QRect(0, 0, 100, 56), QColor(230, 230, 230)); }),
      still("skin/mv/nopicturefirst.png", 100, 56,
            [](QPainter& p) {
              p.fillRect(QRect(0, 0, 100, 56), QColor(220, 220, 220));
              filmIcon(p, QRectF(35, 13, 30, 30), QColor(180, 180, 180), 2);
            }),
      // A music track's tile in the sound rows, repeated along the track.
      still("skin/music/sound.png", 40, 30,
            [](QPainter& p) {
              p.fillRect(QRect(0, 0, 40, 30), QColor(214, 240, 252));
              p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
              const int bars[] = {8, 14, 20, 12, 6, 16, 22, 10};
              for (int i = 0; i < 8; ++i)
                p.drawLine(QPointF(3 + i * 5, 15 - bars[i] / 2.0),
                           QPointF(3 + i * 5, 15 + bars[i] / 2.0));
            }),
      // Music list rows: normal, hovered, selected bands of 30 pixels.
      still("skin/music/bg.png", 300, 90,
            [](QPainter& p) {
              p.fillRect(QRect(0, 0, 300, 30), QColor(250, 250, 250));
              p.fillRect(QRect(0, 30, 300, 30), QColor(232, 246, 252));
              p.fillRect(QRect(0, 60, 300, 30), QColor(210, 236, 250));
            }),
      // Effect tabs: normal, hovered, checked; each in its tab's colours.
      effectTab("skin/mv/theme.png", "主题", QColor(248, 119, 119), QColor(255, 137, 137)),
      effectTab("skin/mv/music.png", "配乐", QColor(90, 202, 248), QColor(108, 212, 255)),
      effectTab("skin/mv/subtitle.png", "字幕", QColor(241, 179, 119), QColor(245, 196, 196)),
      effectTab("skin/mv/animation.png", "动画", QColor(154, 171, 236), QColor(179, 193, 244)),
      effectTab("skin/mv/sound.png", "音效", QColor(190, 182, 110), QColor(209, 203, 149)),
      effectTab("skin/mv/decoration.png", "饰品", QColor(139, 191, 234), QColor(150, 207, 255)),
      effectTab("skin/mv/border.png", "边框", QColor(116, 206, 119), QColor(139, 218, 141)),
      effectTab("skin/mv/filter.png", "滤镜", QColor(236, 132, 216), QColor(242, 156, 225)),
      effectTab("skin/mv/transitons.png", "转场", QColor(236, 132, 216), QColor(242, 126, 225)),
      effectTab("skin/mv/size.png", "尺寸", QColor(100, 202, 193), QColor(104, 212, 203)),
      // The effect tab bar's scroll arrows: normal, hovered, pressed.
      still("res/frame/button/stuff_arrowB_left.png", 78, 40,
            [](QPainter& p) {
              const QColor c[3] = {kGrey, kBlue, kDarkBlue};
              for (int i = 0; i < 3; ++i) chevron(p, QRectF(i * 26 + 9, 12, 8, 16), c[i], 2, 3);
            }),
      still("res/frame/button/stuff_arrowB_right.png", 78, 40,
            [](QPainter& p) {
              const QColor c[3] = {kGrey, kBlue, kDarkBlue};
              for (int i = 0; i < 3; ++i) chevron(p, QRectF(i * 26 + 9, 12, 8, 16), c[i], 2, 1);
            }),
      // The chosen sub tab's face.
      still("res/frame/button/stuff_menu2_focus2_bg.png", 40, 22,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(QColor(236, 240, 245));
              p.drawRoundedRect(QRectF(0, 0, 40, 22), 3, 3);
            }),
      // Effect panel tiles and pages.
      still("res/frame/effectpanel/img_border.png", 84, 84,
            [](QPainter& p) {
              p.setPen(QPen(kBlue, 2));
              p.setBrush(Qt::NoBrush);
              p.drawRect(QRectF(1, 1, 82, 82));
            }),
      still("res/frame/effectpanel/none.png", 80, 80, noneTile),
      pageArrow("res/frame/effectpanel/stuff_page_left.png", 20, true),
      pageArrow("res/frame/effectpanel/stuff_page_right.png", 20, false),
      still("res/frame/effectpanel/music_add.png", 240, 30,
            [](QPainter& p) {
              for (int i = 0; i < 2; ++i) {
                const QRectF box(i * 120, 0, 120, 30);
                p.setPen(QPen(i ? kBlue : kLightGrey, 1));
                p.setBrush(i ? QColor(238, 248, 253) : Qt::white);
                p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
                plus(p, QRectF(box.left() + 12, 10, 10, 10), i ? kBlue : kDarkGrey, 2);
                caption(p, box.adjusted(20, 0, 0, 0), "添加音乐", 13, i ? kBlue : kDarkGrey);
              }
            }),
      // The effect tiles read the first frame of this one.
      {"res/frame/effectpanel/cornermark_login.gif", 40, 40,
       [](QPainter& p, int) { ribbon(p, kOrange, "登录"); }, 1},
      // The material centre.
      cornerRibbon("res/frame/effectpanel/cornermark_login.png", kOrange, "登录"),
      cornerRibbon("res/frame/effectpanel/cornermark_subscribe.png", kGreen, "订阅"),
      still("res/frame/effectpanel/stuffcenter_defaultimg.png", 80, 80,
            [](QPainter& p) {
              p.fillRect(QRect(0, 0, 80, 80), QColor(238, 240, 243));
              photoIcon(p, QRectF(20, 22, 40, 36), kDisabled, 2);
            }),
      still("res/frame/effectpanel/stuffcenter_downloaded.png", 42, 22,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(QColor(0, 0, 0, 150));
              p.drawRoundedRect(QRectF(0, 0, 42, 22), 3, 3);
              caption(p, QRectF(0, 0, 42, 22), "已下载", 11, Qt::white);
            }),
      still("res/frame/effectpanel/stuffcenter_icon_download.png", 22, 22,
            [](QPainter& p) {
              p.setPen(Qt::NoPen);
              p.setBrush(kBlue);
              p.drawEllipse(QRectF(0, 0, 22, 22));
              arrowDownIcon(p, QRectF(6, 4, 10, 13), Qt::white, 1.8);
            }),
      {"res/frame/effectpanel/stuffcenter_loading.gif", 32, 32,
       [](QPainter& p, int frame) { spinner(p, QRectF(0, 0, 32, 32), frame, kBlue); }, 12},
      pageArrow("res/frame/effectpanel/stuffcenter_page_left.png", 29, true),
      pageArrow("res/frame/effectpanel/stuffcenter_page_right.png", 29, false),
      // The save-completed window (its style sheet names them): the banner,
      // the close cross and the word buttons, each normal and hovered.
      still("res/frame/savefinished/banner.png", 306, 35, savedBanner),
      still("res/frame/savefinished/close.png", 80, 40,
            [](QPainter& p) {
              cross(p, QRectF(14, 14, 12, 12), kGrey, 2);
              p.fillRect(QRect(40, 0, 40, 40), kRed);
              cross(p, QRectF(54, 14, 12, 12), Qt::white, 2);
            }),
      wordButton("res/frame/savefinished/upload_vesto.png", 247, 38, "上传到Vesto", true, 16),
      wordButton("res/frame/savefinished/upload_pallo.png", 248, 38, "上传到Pallo", true, 16),
      wordButton("res/frame/savefinished/edit_again.png", 120, 38, "继续编辑", false),
      wordButton("res/frame/savefinished/open_folder.png", 120, 38, "打开文件夹", false),
      wordButton("res/frame/savefinished/make_again.png", 120, 38, "再做一个", false),
      wordButton("res/frame/savefinished/to_embellish.png", 120, 38, "去美化", false),
      wordButton("res/frame/savefinished/to_cut_join.png", 120, 38, "去剪辑", false),
      // The embellish screen: the record button (normal, hovered, disabled)
      // and the voice entry's speaker (normal, hovered).
      still("res/frame/recordvoice/controlbar_icon_record_start.png", 72, 24,
            [](QPainter& p) {
              const QColor rings[3] = {kLightGrey, kRed, QColor(230, 230, 230)};
              const QColor dots[3] = {kRed, kRed, kDisabled};
              for (int i = 0; i < 3; ++i) {
                p.setPen(QPen(rings[i], 1.5));
                p.setBrush(Qt::white);
                p.drawEllipse(QRectF(i * 24 + 1, 1, 22, 22));
                p.setPen(Qt::NoPen);
                p.setBrush(dots[i]);
                p.drawEllipse(QRectF(i * 24 + 7, 7, 10, 10));
              }
            }),
      still("res/frame/recordvoice/controlbar_icon_sound.png", 40, 20,
            [](QPainter& p) {
              speakerIcon(p, QRectF(1, 1, 18, 18), kDarkGrey, 1.5);
              speakerIcon(p, QRectF(21, 1, 18, 18), kBlue, 1.5);
            }),
      // The subtitle bar's buttons (normal, hovered) and its popups.
      barIcon("res/frame/subtitle/bar_icon_color.png",
              [](QPainter& p, const QRectF& b, const QColor& c) { paletteIcon(p, b, c, 1.5); }),
      barIcon("res/frame/subtitle/bar_icon_color-06.png",
              [](QPainter& p, const QRectF& b, const QColor& c) { clockIcon(p, b, c, 1.5); }),
      barIcon("res/frame/subtitle/bar_icon_del.png",
              [](QPainter& p, const QRectF& b, const QColor& c) { trashIcon(p, b, c, 1.5); }),
      still("res/frame/subtitle/bar_icon_del-08.png", 32, 20,
            [](QPainter& p) {
              for (int i = 0; i < 2; ++i) {
                p.setPen(QPen(kBlue, 1));
                p.setBrush(i ? QColor(232, 246, 252) : Qt::white);
                p.drawRoundedRect(QRectF(i * 16 + 0.5, 0.5, 15, 19), 3, 3);
              }
            }),
      still("res/frame/subtitle/color_focus.png", 24, 24,
            [](QPainter& p) {
              p.setPen(QPen(kDarkGrey, 2));
              p.setBrush(Qt::NoBrush);
              p.drawRect(QRectF(1, 1, 22, 22));
            }),
      spinBackground("res/frame/subtitle/time_arrow_up_bg.png", true),
      spinBackground("res/frame/subtitle/time_arrow_down_bg.png", false),
      spinArrow("res/frame/subtitle/time_icon_up_up.png", true, kGrey),
      spinArrow("res/frame/subtitle/time_icon_up_over.png", true, kBlue),
      spinArrow("res/frame/subtitle/time_icon_down_up.png", false, kGrey),
      spinArrow("res/frame/subtitle/time_icon_down_over.png", false, kBlue),
      // Loading animations of the home page and the player window.
      {"skin/general/loading.gif", 64, 64,
       [](QPainter& p, int frame) { spinner(p, QRectF(8, 8, 48, 48), frame, kBlue); }, 12},
      {"skin/play/loading.gif", 48, 48,
       [](QPainter& p, int frame) { spinner(p, QRectF(4, 4, 40, 40), frame, Qt::white); }, 12},
  };
  out.insert(out.end(), list.begin(), list.end());
}

}  // namespace skin
