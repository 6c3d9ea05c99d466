// The overlay requests and the overlay edit box over the preview: what is
// sent when a box finishes, the keys of every add request, what is read
// from the engine's answers, moving the box inside the preview and the text
// editor's limits.

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <future>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include "common/json/json_document.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/editing/embellish/overlay_commands.h"
#include "services/gui/editing/embellish/qpreview_effect_container.h"
#include "services/gui/widgets/picture_load.h"
#include "services/gui/widgets/skin_paths.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/services/gui/widgets/outside_pictures.h"
#include "tests/support/comma_locale.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace {

using editing_test::EditingTest;

// Drives the overlay edit box and the free overlay functions against a fake engine whose answers
// each test sets. A box is loaded with an overlay, moved or sized, then closed; closing adds the
// overlay if it has no id yet and sends its final place. The tests read the recorded payloads back
// and compare them with the box's geometry, its id and the operations it reported. The preview
// area is 640 by 360 inside a larger parent, so 640 is the divisor in the expected fractions. The
// popup tests further down use plain widgets without this fixture.
class Overlay : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    parent.resize(900, 600);
    box = new QPreviewEffectContainer(&parent);
    box->setAllowedArea(QRect(0, 0, 640, 360));
    // The box is also the connection's context object, so the connection ends with the box and
    // cannot write to reports afterwards.
    QObject::connect(box, &QPreviewEffectContainer::notifyPlayWndOperation, box,
                     [this](SubtitleOperation op, void*) { reports.push_back(op); });
  }
  void TearDown() override {
    // The box goes before the base class shuts down its side. Deleting it also takes it out of
    // parent's children, so parent does not delete it a second time when the fixture is destroyed.
    delete box;
    EditingTest::TearDown();
  }
  static OverlayInfo subtitle() {
    OverlayInfo info;
    info.effectCode = 510;
    info.uuid = "U-510";
    info.duration = 0;
    info.overlayWidth = 0.25;
    info.secondValue = 0.05;
    info.text = "hello";
    info.fontColor = "0xFF4D4D";
    return info;
  }
  // Gives the newest payload sent under that name, or an empty text if there was none; value()
  // then yields empty strings instead of failing.
  std::wstring last(const std::string& name) const {
    const auto all = payloads(name);
    return all.empty() ? std::wstring() : all.back();
  }
  // A payload that does not parse gives an empty text, the same result as an empty field, so
  // checks for a filled value also prove that the payload was readable.
  static std::wstring value(const std::wstring& payload, const wchar_t* key) {
    bo::common::Json_Document doc;
    return doc.parse(payload) ? doc.get_string(key) : std::wstring();
  }
  // The keys of a payload text in the order they are written.
  static std::vector<std::wstring> keys(const std::wstring& payload) {
    std::vector<std::wstring> out;
    std::size_t at = 0;
    // Walks from one quoted text to the next and keeps those followed by a colon. In {"id":"7"}
    // the text id is kept, while 7 is followed by a brace and dropped. It does not know escaped
    // quotes, so it suits only payloads whose values hold none.
    while ((at = payload.find(L'"', at)) != std::wstring::npos) {
      const std::size_t end = payload.find(L'"', at + 1);
      if (end == std::wstring::npos) break;
      std::size_t next = end + 1;
      while (next < payload.size() && payload[next] == L' ') ++next;
      if (next < payload.size() && payload[next] == L':')
        out.push_back(payload.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    return out;
  }

  QWidget parent;
  QPreviewEffectContainer* box = nullptr;
  std::vector<int> reports;
};

TEST_F(Overlay, AnAddAnsweredWithoutAPositiveIdPlacesNothing) {
  for (const wchar_t* answer : {L"0", L"error", L"-3", L""}) {
    engine.set_answer("add_overlay", answer);
    // The id is put back to 0 on each pass, so closeEdit takes the adding path again for the next
    // answer.
    box->setEditedOverlayId(0);
    box->loadOverlayInfo(subtitle());
    // Cleared after loading, so that only what closeEdit itself reports is compared below.
    reports.clear();
    box->closeEdit();
    EXPECT_EQ(count("multimedia.set_overlay"), 0u) << answer;
    // The edit still counts as finished when the engine refuses the add: listeners get the commit
    // report although no place was sent.
    EXPECT_EQ(reports, std::vector<int>{SubtitleCommitted});
    EXPECT_EQ(box->editedOverlayId(), 0);
  }
}

TEST_F(Overlay, AFinishedSubtitleIsSentAsFractionsOfThePreviewWidth) {
  engine.set_answer("add_overlay", L"7");
  engine.set_answer("set_overlay", L"confirm");
  box->loadOverlayInfo(subtitle());
  // With both the popup and the loaded overlay at 0, the request does not carry a zero length but
  // 4000000 microseconds, as checked below.
  box->durationPopup()->spinBox()->setValue(0);
  box->setFrom(2500000);
  box->resize(170, 45 + 40);
  box->move(160, 100);
  // The picture's rectangle is relative to the box. Its place on the preview is therefore the box
  // position plus this offset, which is what the request has to carry.
  box->setPictureRect(QRect(3, 45, 160, 40));
  box->closeEdit();
  const std::wstring sent = last("multimedia.set_overlay");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(value(sent, L"id"), L"7");
  EXPECT_EQ(value(sent, L"effect_type"), L"510");
  // The picture's left edge is 3 + 160 = 163 pixels, so x is 0.2546875. The height and y are
  // divided by 640 as well, not by 360: 145 / 640 is 0.2265625. The comparison is exact, so the
  // payload must not round these digits away.
  EXPECT_EQ(std::stod(value(sent, L"overlay_x")), (3 + 160) / 640.0);
  EXPECT_EQ(std::stod(value(sent, L"overlay_y")), (45 + 100) / 640.0);
  EXPECT_EQ(std::stod(value(sent, L"overlay_w")), 160 / 640.0);
  EXPECT_EQ(std::stod(value(sent, L"overlay_h")), 40 / 640.0);
  EXPECT_EQ(value(sent, L"duration"), L"4000000");
  EXPECT_EQ(value(sent, L"from"), L"2500000");
  EXPECT_EQ(value(sent, L"font_color"), L"0xFF4D4D");
  EXPECT_EQ(value(sent, L"text"), L"hello");
  // The id from the add answer is used for the set request and then stays in the box, so a later
  // finish would change overlay 7 rather than add another.
  EXPECT_EQ(box->editedOverlayId(), 7);
  // The text kept is the answer to the set request, which came last, not the 7 that answered the
  // add.
  EXPECT_EQ(box->answerText(), L"confirm");
  EXPECT_EQ(reports, std::vector<int>{SubtitleCommitted});
  // The add carried the box's uuid and code.
  EXPECT_EQ(value(last("multimedia.add_overlay"), L"uuid"), L"U-510");
}

TEST_F(Overlay, DeletingSendsTheIdAndReportsIt) {
  // No overlay is loaded here: the id alone is enough for a delete request.
  box->setEditedOverlayId(9);
  box->responseOperationPanel(SubtitleDelete, nullptr);
  EXPECT_EQ(value(last("multimedia.del_overlay"), L"id"), L"9");
  EXPECT_EQ(reports, std::vector<int>{SubtitleDeleted});
  EXPECT_TRUE(box->isHidden());
}

TEST_F(Overlay, AddRequestsCarryTheKeysOfTheirKindInOrder) {
  const std::vector<std::wstring> common = {L"uuid",        L"version",     L"limit",
                                            L"effect_type", L"category_id", L"category_name"};
  SubtitleInfo s;
  AnimationInfo a;
  SoundInfo sound;
  // The same record type serves codes 520 and 550, but the 550 request leaves out the motion keys.
  AnimationInfo decoration(EffectDecoration);
  const struct {
    int code;
    const EffectInfo* record;
    std::vector<std::wstring> extra;
  } cases[] = {
      {510,
       &s,
       {L"overlay_file_name", L"overlay_file_md5", L"font_name", L"font_file_md5", L"text",
        L"overlay_w", L"font_size", L"font_color", L"duration"}},
      {520,
       &a,
       {L"overlay_file_name", L"overlay_file_md5", L"overlay_w", L"duration", L"name", L"motion",
        L"motion_x", L"motion_y", L"motion_mode_x", L"motion_mode_y"}},
      {530,
       &sound,
       {L"overlay_file_name", L"overlay_file_md5", L"sound_file_name", L"sound_file_md5",
        L"logo_name", L"name", L"overlay_w", L"duration"}},
      {550,
       &decoration,
       {L"overlay_file_name", L"overlay_file_md5", L"overlay_w", L"duration", L"name"}},
      {300, &s, {}},
  };
  // The last case pairs a subtitle record with code 300 and expects only the common keys, so the
  // code decides which extra keys are written, not the type of the record.
  for (const auto& c : cases) {
    addOverlay("U", c.code, c.record);
    std::vector<std::wstring> expected = common;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    // Whole lists are compared, so a missing, additional or misplaced key fails. The records are
    // default-built, which does not matter because only the key names are looked at.
    EXPECT_EQ(keys(last("multimedia.add_overlay")), expected) << c.code;
  }
}

TEST_F(Overlay, OnlyASubtitleAnswerGivesTextSizeAndColour) {
  const std::wstring answer =
      LR"({"id":"4","effect_type":"%1","text":"t","font_size":"0.1","font_color":"0xFFFFFF",)"
      LR"("overlay_x":"0.25","overlay_y":"0.5","overlay_w":"0.2","overlay_h":"0.1",)"
      LR"("duration":"3000000","from":"1000000","overlay_file":"/o.png","font_file":"/f.ttf"})";
  for (int code : {510, 520}) {
    std::wstring text = answer;
    // Puts the code in place of the two characters %1. The text is a fresh copy on each pass, so
    // the marker is there again for the second code.
    text.replace(text.find(L"%1"), 2, std::to_wstring(code));
    engine.set_answer("get_overlay_by_mouse", text);
    const OverlayPlacement o = getOverlayByMouse(1500000, 0.3, 0.6);
    EXPECT_EQ(o.id, 4);
    EXPECT_EQ(o.x, 0.25);
    EXPECT_EQ(o.from, 1000000);
    EXPECT_EQ(o.overlayFile, QStringLiteral("/o.png"));
    // Each of these three lines checks both directions: for 510 the field must be filled, for 520
    // it must be empty although the answer contains it.
    EXPECT_EQ(o.text.isEmpty(), code != 510) << code;
    EXPECT_EQ(o.fontColor.isEmpty(), code != 510) << code;
    EXPECT_EQ(o.fontSize == 0, code != 510) << code;
  }
  // The time goes out unchanged in microseconds, as whole digits.
  EXPECT_EQ(value(last("multimedia.get_overlay_by_mouse"), L"time_pos"), L"1500000");
  engine.set_answer("get_overlay_by_mouse", L"error");
  const OverlayPlacement none = getOverlayByMouse(0, 0, 0);
  // An answer that is no overlay gives a placement with id 0, and the box's own hit test treats
  // that as nothing there.
  EXPECT_EQ(none.id, 0);
  EXPECT_TRUE(none.text.isEmpty());
  EXPECT_FALSE(box->hasOverlayAt(0, 10, 10));
}

TEST_F(Overlay, OpeningAnOverlayOfTheEngineForgetsTheDraggedEffect) {
  EffectInfo dragged(510);
  // The box holds the address only, so dragged has to live until the box lets go of it; the checks
  // below compare pointers.
  box->setEffectRecord(&dragged);
  box->loadOverlayInfo(subtitle());
  // No overlay under the point: the box stays as it was.
  engine.set_answer("get_overlay_by_mouse", L"error");
  // The point (0, 0) doubles as the result for no hit. The box keeps both its record and its id 0
  // in that case.
  EXPECT_EQ(box->openOverlayAt(1500000, 100, 100), QPoint(0, 0));
  EXPECT_EQ(box->effectRecord(), &dragged);
  EXPECT_EQ(box->editedOverlayId(), 0);

  engine.set_answer(
      "get_overlay_by_mouse",
      LR"({"id":"4","effect_type":"510","text":"t","font_size":"0.1","font_color":"0xFFFFFF",)"
      LR"("overlay_x":"0.25","overlay_y":"0.5","overlay_w":"0.2","overlay_h":"0.1",)"
      LR"("duration":"3000000","from":"1000000"})");
  const QPoint at = box->openOverlayAt(1500000, 200, 300);
  // The overlay's corner is at 0.25 * 640 = 160 and 0.5 * 640 = 320. The box starts 3 pixels
  // further left and one bar height higher, so that the picture inside it lands exactly on that
  // corner.
  EXPECT_EQ(at, QPoint(160 - 3, 320 - box->operationBar()->height()));
  EXPECT_EQ(box->effectRecord(), nullptr);
  EXPECT_EQ(box->editedOverlayId(), 4);

  // Finishing changes that overlay; the dragged effect is not added again.
  engine.set_answer("set_overlay", L"confirm");
  box->closeEdit();
  // The id 4 taken from the engine makes closeEdit skip the add. Had the dragged record survived
  // the opening, the wrong effect could be placed.
  EXPECT_EQ(count("multimedia.add_overlay"), 0u);
  EXPECT_EQ(value(last("multimedia.set_overlay"), L"id"), L"4");
  EXPECT_EQ(value(last("multimedia.set_overlay"), L"from"), L"1000000");
  EXPECT_EQ(value(last("multimedia.set_overlay"), L"text"), L"t");
}

TEST_F(Overlay, AScaleAnswerThatIsNotJsonLeavesBothValues) {
  double width = 0.3, font = 0.04;
  engine.set_answer("adjust_overlay_play_size", L"error");
  // Both arguments are passed by reference and overwritten only from a readable answer, so the
  // caller's own values act as the fallback.
  adjustOverlayPlaySize(width, font);
  EXPECT_EQ(width, 0.3);
  EXPECT_EQ(font, 0.04);
  engine.set_answer("adjust_overlay_play_size", LR"({"overlay_w":"0.6","font_size":"0.08"})");
  adjustOverlayPlaySize(width, font);
  EXPECT_EQ(width, 0.6);
  EXPECT_EQ(font, 0.08);
}

TEST_F(Overlay, ReleasingTheBoxKeepsThePictureInsideThePreview) {
  box->setPictureRect(QRect(3, 45, 100, 50));
  // At (600, 400) the picture would reach x = 600 + 3 + 99 = 702, past the last preview column
  // 639. The release has to pull the box back to x = 537 and, by the same sum, y = 265.
  box->move(600, 400);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // The limit is applied when the button is released; move() alone leaves the box wherever it was
  // put.
  QCoreApplication::sendEvent(box->dragSurface(), &release);
  // Its right edge is the preview's right edge, its bottom the bottom.
  EXPECT_EQ(box->x() + 3 + 100 - 1, 639);
  EXPECT_EQ(box->y() + 45 + 50 - 1, 359);
  // The relative position is that of the box, not of the picture in it, so the 3 pixel offset is
  // not part of it.
  EXPECT_DOUBLE_EQ(box->relativeX(), box->x() / 640.0);
  box->move(-50, -60);
  QCoreApplication::sendEvent(box->dragSurface(), &release);
  // It is the picture that is kept inside, not the box: here the box ends at (-3, -45), partly
  // outside the preview.
  EXPECT_EQ(box->x() + 3, 0);
  EXPECT_EQ(box->y() + 45, 0);
}

TEST_F(Overlay, TheEditorRefusesQuotesPercentAndThe31stCharacter) {
  QSubtitleTextEdit* editor = box->textEditor();
  const QValidator* validator = editor->validator();
  ASSERT_NE(validator, nullptr);
  for (const QString& text :
       {QStringLiteral("it's"), QStringLiteral("say \"hi\""), QStringLiteral("100%")}) {
    QString t = text;
    int at = 0;
    // The result must be Invalid rather than Intermediate, since a Qt line edit accepts input that
    // is merely Intermediate.
    EXPECT_EQ(validator->validate(t, at), QValidator::Invalid) << text.toStdString();
  }
  QString fine = QStringLiteral("a : \\ b");
  int at = 0;
  EXPECT_EQ(validator->validate(fine, at), QValidator::Acceptable);
  editor->clear();
  // A text that is too long is cut to its first 30 characters, not refused as a whole.
  editor->insert(QString(31, QLatin1Char('x')));
  EXPECT_EQ(editor->text().size(), 30);
}

// An emoji typed into a subtitle drawn with a font that has none would
// vanish from the saved work: it is refused with a bubble saying so, and
// the font's own characters still go in.
TEST_F(Overlay, TheEditorRefusesWhatTheSubtitleFontCannotDrawAndSaysSo) {
  const QString font = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
  if (!QFile::exists(font)) GTEST_SKIP() << "no CJK font";
  OverlayInfo info = subtitle();
  info.fontFile = font;
  // The editor starts empty, so the texts compared below come from the simulated keys alone.
  info.text = QString();
  parent.show();
  box->loadOverlayInfo(info);
  box->show();
  QSubtitleTextEdit* editor = box->textEditor();
  editor->show();
  editor->setFocus();
  auto type = [&](const QString& text) {
    // The key code is 0 because the line edit takes its input from the event's text. A text of two
    // characters therefore arrives as one key press.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
  };
  // Searches the labels below parent for the bubble's wording. A label that still exists but is
  // hidden does not count, so a bubble may be reused between refusals.
  auto bubble = [&]() -> QWidget* {
    for (auto* label : parent.findChildren<QLabel*>())
      if (label->text().contains(QStringLiteral("表情符号")) && label->isVisibleTo(&parent))
        return label;
    return nullptr;
  };
  type(QStringLiteral("好A"));
  EXPECT_EQ(editor->text(), QStringLiteral("好A"));
  EXPECT_EQ(bubble(), nullptr);
  // This character lies outside the basic plane and takes two QChar units, so a check of single
  // units would not see it as one character.
  type(QString::fromUtf8("\xF0\x9F\x98\x80"));  // a grinning face
  EXPECT_EQ(editor->text(), QStringLiteral("好A"));
  EXPECT_NE(bubble(), nullptr) << "the refusal says nothing";
  type(QStringLiteral("B"));
  EXPECT_EQ(editor->text(), QStringLiteral("好AB"));
  EXPECT_EQ(bubble(), nullptr) << "the bubble outlives the next good character";
  // A quote is refused as before, without the font's bubble.
  type(QStringLiteral("'"));
  EXPECT_EQ(editor->text(), QStringLiteral("好AB"));
  EXPECT_EQ(bubble(), nullptr);
}

TEST_F(Overlay, ColourTextsRoundTrip) {
  // 77 is 4D in hexadecimal. Colours are written with capital digits, but reading accepts small
  // ones too.
  EXPECT_EQ(colourText(QColor(255, 77, 77)), QStringLiteral("0xFF4D4D"));
  EXPECT_EQ(colourText(QColor(255, 255, 255)), QStringLiteral("0xFFFFFF"));
  EXPECT_EQ(colourFromText(QStringLiteral("0xff4d4d")), QColor(255, 77, 77));
  // Reading needs exactly six hexadecimal digits after the prefix; otherwise the colour returned
  // is invalid rather than black.
  EXPECT_FALSE(colourFromText(QStringLiteral("0xFFF")).isValid());
  EXPECT_FALSE(colourFromText(QStringLiteral("0xGG0000")).isValid());
}

TEST_F(Overlay, PayloadsKeepTheDecimalPointUnderACommaLocale) {
  const std::string comma = aro::test::comma_decimal_locale();
  if (comma.empty()) GTEST_SKIP() << "no comma-decimal locale";
  // Copied into a string because the pointer returned by setlocale may be overwritten by the next
  // call to it.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, comma.c_str());
  OverlayPlacement o;
  o.id = 3;
  o.x = 0.5;
  o.fontSize = 0.125;
  setOverlay(o);
  // The locale belongs to the whole process, so it is put back before the payload is read and
  // before other tests run.
  std::setlocale(LC_ALL, previous.c_str());
  const std::wstring sent = last("multimedia.set_overlay");
  EXPECT_EQ(value(sent, L"overlay_x"), L"0.5");
  EXPECT_EQ(value(sent, L"font_size"), L"0.125");
}

}  // namespace

namespace {

TEST(SubtitlePopups, AReleaseBetweenSquaresChangesNothing) {
  QSubtitleColorPanel panel(nullptr);
  panel.resize(170, 80);
  // Qt holds back the resize event of a widget that is not shown, so it is sent by hand to have
  // the squares laid out.
  QResizeEvent resize(panel.size(), QSize());
  QCoreApplication::sendEvent(&panel, &resize);
  ASSERT_EQ(panel.squares().size(), 10);
  // The ten squares stand in two rows of five. Index 6 is the second of the second row: a step of
  // 28 pixels each way from (17, 16), with squares of 22 and gaps of 6.
  EXPECT_EQ(panel.squares()[6], QRect(17 + 28, 16 + 28, 22, 22));
  std::vector<QColor> changes;
  QObject::connect(&panel, &QSubtitleColorPanel::notifyColorChanged,
                   [&](QColor c, void*) { changes.push_back(c); });
  auto release = [&panel](int x, int y) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &e);
  };
  release(17 + 28 + 5, 20);  // the second square
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], QColor(255, 77, 77));
  // The first square covers x 17 to 38 and the second starts at 45, so x = 41 hits neither. No
  // signal is sent and the selection stays at index 1.
  release(17 + 22 + 2, 20);  // between the first two
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(panel.selectedIndex(), 1);
  // A colour that is not among the squares leaves the selection alone.
  panel.selectColor(QColor(1, 2, 3));
  EXPECT_EQ(panel.selectedIndex(), 1);
  panel.selectColor(QColor(169, 245, 80));
  EXPECT_EQ(panel.currentColor(), QColor(169, 245, 80));
}

TEST(SubtitlePopups, TheDurationStaysBetween0And1000) {
  QSubtitleDurationPanel panel(nullptr);
  EXPECT_EQ(panel.value(), 5);
  // The spin box clamps to its range by itself: -3 becomes 0 and 5000 becomes 1000.
  panel.spinBox()->setValue(-3);
  EXPECT_EQ(panel.value(), 0);
  panel.spinBox()->setValue(5000);
  EXPECT_EQ(panel.value(), 1000);
}

TEST(SubtitlePopups, TheBarHidesColourAndDurationForPictureOverlays) {
  QSubtitleOperationPanel bar(nullptr);
  std::vector<int> seen;
  QObject::connect(&bar, &QSubtitleOperationPanel::notifySubtitleContainer,
                   [&](subtitleOperationType op, void*) { seen.push_back(op); });
  bar.setShowColorAndDuration(false);
  bar.resize(95, 45);
  QResizeEvent resize(bar.size(), QSize());
  QCoreApplication::sendEvent(&bar, &resize);
  EXPECT_TRUE(bar.colourButton()->isHidden());
  // With the two front buttons hidden, the delete button moves up to the first place instead of
  // leaving a gap.
  EXPECT_EQ(bar.deleteButton()->pos(), QPoint(15, 15));
  bar.clickColor();
  bar.clickDuration();
  bar.clickDelete();
  bar.clickFinish();
  // Hiding affects only the display: the click functions still report, and their codes run from 0
  // to 3 in the order colour, duration, delete, finish.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

// The bar is 170 wide for a subtitle and 95 for a picture overlay; its
// buttons, drawn from the skin's pictures, each lie whole inside it.
TEST(SubtitlePopups, EveryButtonOfTheBarLiesWholeInsideIt) {
  setSkinRoot(ARO_TEST_SKIN_ROOT);
  struct Restore {
    // The skin root is global. Resetting it in a destructor also covers a test body that ends
    // early.
    ~Restore() { setSkinRoot(QString()); }
  } restore;
  for (const bool subtitle : {true, false}) {
    SCOPED_TRACE(subtitle);
    QSubtitleOperationPanel bar(nullptr);
    bar.setShowColorAndDuration(subtitle);
    bar.resize(subtitle ? 170 : 95, 45);
    QResizeEvent resize(bar.size(), QSize());
    QCoreApplication::sendEvent(&bar, &resize);
    for (QPushButton* button :
         {bar.colourButton(), bar.durationButton(), bar.deleteButton(), bar.finishButton()}) {
      if (button->isHidden()) continue;
      EXPECT_GT(button->width(), 0) << "a button without its picture";
      // A button's geometry is in the bar's coordinates, so it can be compared with the bar's rect
      // directly.
      EXPECT_TRUE(bar.rect().contains(button->geometry()))
          << button->text().toStdString() << " at " << button->x() << "+" << button->width();
    }
  }
}

// A picture of the pack placed on the preview is read off the window's
// thread: the box is placed once its size is in (nothing of the file is
// read while the window goes on), and it is decoded no larger than the
// preview. One of more pixels than the "logo_max_pixels" setting, or past
// another bound of the decoder (an icon of 65535 entries), is never
// decoded nor placed, and the box says why.
TEST_F(Overlay, APictureIsReadOffTheWindowsThreadAndOnePastABoundIsNeverPlaced) {
  // The limit counts pixels, not bytes: the wide picture has 2000 * 1000 = 2000000 and passes, the
  // huge one has 4000000 and does not.
  aro::test::Scoped_Settings settings({{"logo_max_pixels", "3000000"}});
  const auto picture_file = [](const char* name, int w, int h) {
    const QString path =
        QString::fromStdString((aro::test::make_temp_subdir("pictures") / name).string());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    EXPECT_TRUE(image.save(path));
    return path;
  };
  const auto decoration = [](const QString& file) {
    OverlayInfo info;
    info.effectCode = 550;
    info.uuid = "U-550";
    info.overlayWidth = 0.5;
    info.overlayFile = file;
    return info;
  };
  const auto bubble = [this](const QString& text) -> QLabel* {
    for (auto* label : parent.findChildren<QLabel*>())
      if (label->text() == text && !label->isHidden()) return label;
    return nullptr;
  };
  // The decoder is held until the window has gone on.
  std::promise<void> release;
  // A shared future lets more than one decode wait on the same signal.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> reached{false};
  setPictureDecodeHook([&](const QString&) {
    reached = true;
    // The wait is limited to 30 seconds, so a failed check does not leave the decoder blocked for
    // good.
    released.wait_for(std::chrono::seconds(30));
  });
  box->setEffectType(7);
  box->loadOverlayInfo(decoration(picture_file("wide.png", 2000, 1000)));
  box->show();
  box->apply();
  // Getting here with the hook still waiting shows that the decoding runs elsewhere: on this
  // thread, apply would have blocked inside the hook.
  ASSERT_TRUE(aro::test::wait_for([&] { return reached.load(); }));
  box->apply();  // a drag asks at every move
  EXPECT_TRUE(box->subtitlePictureRect().isEmpty()) << "sized before its picture was read";
  release.set_value();
  // The events have to be run, because the finished picture is handed to the box on the window's
  // thread.
  ASSERT_TRUE(editing_test::pump_until([&] { return !box->picture().isNull(); }));
  setPictureDecodeHook(nullptr);
  EXPECT_FALSE(box->isHidden());
  // The width is 0.5 * 640 = 320, and the picture's two to one shape gives the height 160.
  EXPECT_EQ(box->subtitlePictureRect().size(), QSize(320, 160));
  // Fitting 2000x1000 into 640x360 is limited by the width, which gives 640x320.
  EXPECT_EQ(box->picture().size(), QSize(640, 320)) << "decoded at the preview's size";

  const struct {
    const char* label;
    QString file;
    QString said;
    const char* logged;
  } refused[] = {
      {"2000x2000", picture_file("huge.png", 2000, 2000),
       QStringLiteral("这张图片太大（2000×2000），无法放到视频上"),
       "is 2000x2000, more than logo_max_pixels (3000000): it is not placed"},
      {"65535 icon entries",
       QString::fromStdString((aro::test::make_temp_subdir("icons") / "many.png").string()),
       QStringLiteral("这张图片无法读取，无法放到视频上"),
       "holds 65535 pictures in its directory, more than 256: it is not placed"},
  };
  // The content is an icon in spite of the .png name, so the bound must be found from the file's
  // bytes and not from its extension.
  aro::test::write_file(refused[1].file.toStdString(),
                        aro::test::icon_of_entries(aro::test::blank_png(16, 16), 65535));
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    aro::test::Log_Capture log;
    box->loadOverlayInfo(decoration(c.file));
    box->show();
    box->apply();
    ASSERT_TRUE(editing_test::pump_until([&] { return bubble(c.said) != nullptr; }));
    EXPECT_TRUE(box->isHidden());
    box->show();
    box->apply();  // a drag asks at every move
    // Asking again for a refused file hides the box again without another log line, so a drag does
    // not fill the log.
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(log.lines_with(c.logged), 1u) << log.text();
  }
  // Closing after a refusal must not add anything. The count covers the whole test, and the
  // accepted picture was not closed either, so it has to be 0.
  box->closeEdit();
  EXPECT_EQ(count("multimedia.add_overlay"), 0u) << "a picture not shown was placed";
}

}  // namespace
