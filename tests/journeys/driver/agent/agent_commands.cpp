#include "tests/journeys/driver/agent/agent_commands.h"

#include <unistd.h>

#include <memory>

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QKeySequence>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>

#include "tests/journeys/driver/agent/widget_finder.h"
#include "tests/support/visible_controls_qt.h"

namespace journey_agent {
namespace {

QJsonObject ok() { return QJsonObject{{"ok", true}}; }

QJsonObject failed(const QString& why) { return QJsonObject{{"ok", false}, {"error", why}}; }

void post(std::function<void()> step) {
  QMetaObject::invokeMethod(qApp, std::move(step), Qt::QueuedConnection);
}

// Input timestamps: separate commands lie far apart, so two clicks are
// never taken for a double click unless one command asks for it.
ulong next_timestamp(ulong gap) {
  static ulong now = 1000;
  now += gap;
  return now;
}

QString describe_briefly(const QWidget* w) {
  QString s = w->metaObject()->className();
  if (!w->objectName().isEmpty()) s += " #" + w->objectName();
  const QString text = shown_text(w);
  if (!text.isEmpty()) s += " \"" + text.left(40) + "\"";
  return s;
}

// Exactly one widget for an input or a read, else why not.
QWidget* resolve(const QJsonObject& request, QString* why) {
  const QString selector = request["selector"].toString();
  const Find_Result found = find_widgets(selector);
  if (!found.error.isEmpty()) {
    *why = found.error;
    return nullptr;
  }
  if (found.widgets.isEmpty()) {
    *why = "nothing shown matches \"" + selector + "\"";
    return nullptr;
  }
  if (found.widgets.size() > 1) {
    QStringList names;
    for (const QWidget* w : found.widgets.mid(0, 8)) names << describe_briefly(w);
    *why = QString("\"%1\" matches %2 widgets (%3); add nth=N or a longer path")
               .arg(selector)
               .arg(found.widgets.size())
               .arg(names.join(", "));
    return nullptr;
  }
  return found.widgets.first();
}

// Where a person's pointer lands on a widget: the given point, or the
// middle of the part nothing covers. Fails when the widget is out of view
// or behind a modal window, and, for a click (must_hit), when another
// widget covers the point.
struct Target {
  QPointer<QWindow> window;
  QPoint local;  // in the window
  QPoint global;
};

bool aim(QWidget* w, const QJsonObject& request, bool must_hit, Target* target, QString* why) {
  const QRect in_view = rect_in_view(w);
  if (in_view.isEmpty()) {
    *why = describe_briefly(w) + " is out of view (cut away by its parents)";
    return false;
  }
  const QRect uncovered = w->visibleRegion().boundingRect();
  QPoint at = uncovered.isEmpty() ? in_view.center() : uncovered.center();
  if (request.contains("x")) at = QPoint(request["x"].toInt(), request["y"].toInt());
  QWidget* top = w->window();
  QWindow* window = top->windowHandle();
  if (!window) {
    *why = describe_briefly(w) + " has no window";
    return false;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != top && !modal->isAncestorOf(top)) {
    *why = describe_briefly(w) + " is behind the modal window " + describe_briefly(modal);
    return false;
  }
  const QPoint in_top = w->mapTo(top, at);
  QWidget* hit = top->childAt(in_top);
  if (!hit) hit = top;
  if (must_hit && hit != w && !w->isAncestorOf(hit)) {
    *why = QString("the pointer at (%1,%2) of %3 lands on %4, which covers it")
               .arg(at.x())
               .arg(at.y())
               .arg(describe_briefly(w), describe_briefly(hit));
    return false;
  }
  target->window = window;
  target->local = in_top;
  target->global = top->mapToGlobal(in_top);
  return true;
}

Qt::MouseButton button_of(const QJsonObject& request) {
  const QString b = request["button"].toString("left");
  if (b == "right") return Qt::RightButton;
  if (b == "middle") return Qt::MiddleButton;
  return Qt::LeftButton;
}

Qt::KeyboardModifiers modifiers_of(const QJsonObject& request) {
  Qt::KeyboardModifiers mods;
  for (const QJsonValue& m : request["modifiers"].toArray()) {
    const QString name = m.toString().toLower();
    if (name == "ctrl") mods |= Qt::ControlModifier;
    if (name == "shift") mods |= Qt::ShiftModifier;
    if (name == "alt") mods |= Qt::AltModifier;
  }
  return mods;
}

Qt::MouseButtons& held_buttons() {
  static Qt::MouseButtons held;
  return held;
}

void mouse(const Target& t, QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers mods,
           ulong timestamp) {
  if (!t.window) return;
  if (type == QEvent::MouseButtonPress) held_buttons() |= button;
  if (type == QEvent::MouseButtonRelease) held_buttons() &= ~button;
  qt_handleMouseEvent(t.window, t.local, t.global, held_buttons(),
                      type == QEvent::MouseMove ? Qt::NoButton : button, type, mods,
                      static_cast<int>(timestamp));
}

// The pointer moves there first: the display's own pointer too, so the
// hover that windows work out from it agrees with the events.
void move_pointer(const Target& t) {
  if (!t.window) return;
  QCursor::setPos(t.window->screen(), t.global);
  mouse(t, QEvent::MouseMove, Qt::NoButton, Qt::NoModifier, next_timestamp(1000));
}

// A desktop's window manager activates a window that is clicked; the
// test display has none.
void activate_on_click(const Target& t) {
  // The window's type, not its flags' bits: Qt::Popup shares Qt::Window's.
  if (!t.window || t.window->type() == Qt::Popup) return;
  if (t.window == QGuiApplication::focusWindow()) return;
  t.window->requestActivate();
}

void click(const QJsonObject& request, const Reply& reply) {
  QString why;
  QWidget* w = resolve(request, &why);
  Target t;
  if (!w || !aim(w, request, true, &t, &why)) return reply(failed(why));
  const Qt::MouseButton button = button_of(request);
  const Qt::KeyboardModifiers mods = modifiers_of(request);
  const int clicks = request["clicks"].toInt(1);
  post([t] { move_pointer(t); });
  for (int i = 0; i < clicks; ++i) {
    post([t, button, mods] {
      activate_on_click(t);
      mouse(t, QEvent::MouseButtonPress, button, mods, next_timestamp(20));
    });
    post([t, button, mods] {
      mouse(t, QEvent::MouseButtonRelease, button, mods, next_timestamp(20));
    });
  }
  reply(ok());
}

// A press on one widget, the pointer moved with the button held in steps
// to a point of another, and the release there: a person dragging a cell
// of a strip onto another.
void drag(const QJsonObject& request, const Reply& reply) {
  QString why;
  QWidget* from = resolve(request, &why);
  Target start;
  if (!from || !aim(from, request, true, &start, &why)) return reply(failed(why));
  QJsonObject onto{{"selector", request["to"].toString()}};
  if (request.contains("to_x")) {
    onto["x"] = request["to_x"].toInt();
    onto["y"] = request["to_y"].toInt();
  }
  QWidget* to = resolve(onto, &why);
  Target end;
  if (!to || !aim(to, onto, false, &end, &why)) return reply(failed(why));
  if (end.window != start.window) return reply(failed("the drop lies in another window"));
  post([start] { move_pointer(start); });
  post([start] {
    activate_on_click(start);
    mouse(start, QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier, next_timestamp(20));
  });
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    Target step = start;
    step.local = start.local + (end.local - start.local) * i / kSteps;
    step.global = start.global + (end.global - start.global) * i / kSteps;
    post([step] {
      if (!step.window) return;
      QCursor::setPos(step.window->screen(), step.global);
      mouse(step, QEvent::MouseMove, Qt::NoButton, Qt::NoModifier, next_timestamp(30));
    });
  }
  post([end] {
    mouse(end, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier, next_timestamp(20));
  });
  reply(ok());
}

void hover(const QJsonObject& request, const Reply& reply) {
  QString why;
  QWidget* w = resolve(request, &why);
  Target t;
  if (!w || !aim(w, request, true, &t, &why)) return reply(failed(why));
  post([t] { move_pointer(t); });
  reply(ok());
}

QWindow* key_window(const QJsonObject& request, QString* why) {
  if (request.contains("selector")) {
    QWidget* w = resolve(request, why);
    if (!w) return nullptr;
    return w->window()->windowHandle();
  }
  // Where the display sends keys: a menu that is open, else a modal
  // window (a desktop activates it when it shows), else the active window.
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->windowHandle();
  if (QWidget* modal = QApplication::activeModalWidget()) return modal->windowHandle();
  if (QWindow* focus = QGuiApplication::focusWindow()) return focus;
  if (QWidget* active = QApplication::activeWindow()) return active->windowHandle();
  *why = "no window has the keyboard";
  return nullptr;
}

void send_key(QPointer<QWindow> window, int key, Qt::KeyboardModifiers mods, const QString& text) {
  post([window, key, mods, text] {
    if (window) qt_handleKeyEvent(window, QEvent::KeyPress, key, mods, text);
  });
  post([window, key, mods, text] {
    if (window) qt_handleKeyEvent(window, QEvent::KeyRelease, key, mods, text);
  });
}

QString text_of_key(int key, Qt::KeyboardModifiers mods) {
  if (mods & (Qt::ControlModifier | Qt::AltModifier)) return {};
  switch (key) {
    case Qt::Key_Return: return "\r";
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Backspace: return "\b";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Delete: return "\x7f";
    default: break;
  }
  if (key < 0x20 || key > 0x7e) return {};
  const QChar c(key);
  return (mods & Qt::ShiftModifier) ? QString(c.toUpper()) : QString(c.toLower());
}

void key(const QJsonObject& request, const Reply& reply) {
  const QKeySequence sequence = QKeySequence::fromString(request["keys"].toString());
  if (sequence.isEmpty() || sequence[0] == Qt::Key_unknown) {
    return reply(failed("unknown key \"" + request["keys"].toString() + "\""));
  }
  QString why;
  QWindow* window = key_window(request, &why);
  if (!window) return reply(failed(why));
  for (int i = 0; i < sequence.count(); ++i) {
    const int key = sequence[static_cast<uint>(i)] & ~Qt::KeyboardModifierMask;
    const auto mods =
        Qt::KeyboardModifiers(sequence[static_cast<uint>(i)] & Qt::KeyboardModifierMask);
    send_key(window, key, mods, text_of_key(key, mods));
  }
  reply(ok());
}

// Typing: one key press and release per character, each carrying its
// character, as a keyboard (or an input method for other scripts) gives.
void type(const QJsonObject& request, const Reply& reply) {
  QString why;
  QWindow* window = key_window(request, &why);
  if (!window) return reply(failed(why));
  const QString text = request["text"].toString();
  for (const QChar c : text) {
    int key = Qt::Key_unknown;
    const ushort u = c.unicode();
    if (u >= 0x20 && u <= 0x7e) key = c.toUpper().unicode();
    const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    send_key(window, key, mods, QString(c));
  }
  reply(ok());
}

// The widget a drop reaches, found as the window does: the one under the
// point, or its nearest parent that takes drops.
QWidget* drop_target(QWidget* top, const QPoint& at) {
  QWidget* w = top->childAt(at);
  if (!w) w = top;
  while (w && !w->isWindow() && !w->acceptDrops()) w = w->parentWidget();
  return w && w->acceptDrops() ? w : nullptr;
}

// Files dropped from a file manager: the drag enters the window, moves
// over the point and is let go, as the display delivers an outside drop.
void drop(const QJsonObject& request, const Reply& reply) {
  QString why;
  QWidget* w = resolve(request, &why);
  Target t;
  // A drop lands on whatever the screen shows at that point.
  if (!w || !aim(w, request, false, &t, &why)) return reply(failed(why));
  QList<QUrl> urls;
  for (const QJsonValue& f : request["files"].toArray()) urls << QUrl::fromLocalFile(f.toString());
  auto data = std::make_shared<QMimeData>();
  data->setUrls(urls);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(t.local, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.window, &enter);
  // As the window system does: the move starts out with the action the
  // enter took, so a widget that only answers the enter takes the drop.
  QDragMoveEvent move(t.local, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) {
    move.setDropAction(enter.dropAction());
    move.accept();
  }
  QCoreApplication::sendEvent(t.window, &move);
  QWidget* target = drop_target(w->window(), t.local);
  if (!enter.isAccepted() || !move.isAccepted()) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(t.window, &leave);
    return reply(failed("the drop is refused over " + describe_briefly(w) +
                        (target ? " (the drop goes to " + describe_briefly(target) + ")"
                                : QString(" (nothing there takes drops)"))));
  }
  QJsonObject answer = ok();
  if (target) answer["target"] = describe(target);
  const Qt::DropAction action = move.dropAction();
  post([t, data, actions, action] {
    if (!t.window) return;
    QDropEvent dropped(t.local, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    dropped.setDropAction(action);
    QCoreApplication::sendEvent(t.window, &dropped);
  });
  reply(answer);
}

int distinct_colours(const QImage& image, int cap) {
  QSet<QRgb> seen;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      seen.insert(line[x]);
      if (seen.size() >= cap) return cap;
    }
  }
  return seen.size();
}

void grab(const QJsonObject& request, const Reply& reply) {
  QPixmap picture;
  if (request.contains("selector")) {
    QString why;
    QWidget* w = resolve(request, &why);
    if (!w) return reply(failed(why));
    picture = w->grab();
  } else {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return reply(failed("no screen"));
    picture = screen->grabWindow(0);
  }
  const QString file = request["file"].toString();
  if (picture.isNull() || !picture.save(file, "PNG")) {
    return reply(failed("cannot save the picture to " + file));
  }
  QJsonObject answer = ok();
  answer["width"] = picture.width();
  answer["height"] = picture.height();
  answer["colours"] = distinct_colours(picture.toImage(), 1000);
  reply(answer);
}

void find(const QJsonObject& request, const Reply& reply) {
  const Find_Result found = find_widgets(request["selector"].toString());
  if (!found.error.isEmpty()) return reply(failed(found.error));
  QJsonArray widgets;
  for (const QWidget* w : found.widgets) widgets.append(describe(w));
  QJsonObject answer = ok();
  answer["widgets"] = widgets;
  reply(answer);
}

// What a person sees of every shown window's controls: the buttons that
// show nothing and the words cut off (tests/support/visible_controls_qt.h).
void look(const Reply& reply) {
  QJsonArray blank;
  QJsonArray clipped;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowType() == Qt::ToolTip) continue;
    for (const QString& line : aro::test::blankControls(w)) blank.append(line);
    for (const QString& line : aro::test::clippedTexts(w)) clipped.append(line);
  }
  QJsonObject answer = ok();
  answer["blank"] = blank;
  answer["clipped"] = clipped;
  reply(answer);
}

void windows(const Reply& reply) {
  QJsonArray list;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    QJsonObject o = describe(w);
    o["modal"] = w->isModal();
    o["active"] = w->isActiveWindow();
    list.append(o);
  }
  QJsonObject answer = ok();
  answer["windows"] = list;
  if (QWidget* modal = QApplication::activeModalWidget()) answer["modal"] = describe(modal);
  if (QWidget* popup = QApplication::activePopupWidget()) answer["popup"] = describe(popup);
  if (QWidget* focus = QApplication::focusWidget()) answer["focus"] = describe(focus);
  reply(answer);
}

// A desktop's window manager activates a window when it shows; the test
// display has none, so the agent does that part of its work.
class Window_Activator : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || w->testAttribute(Qt::WA_ShowWithoutActivating)) return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
    QPointer<QWidget> shown(w);
    post([shown] {
      if (shown && shown->isVisible() && shown->windowHandle())
        shown->windowHandle()->requestActivate();
    });
    return false;
  }
};

void install_window_activator() {
  static Window_Activator* activator = nullptr;
  if (activator) return;
  activator = new Window_Activator(qApp);
  qApp->installEventFilter(activator);
}

}  // namespace

void run_command(const QJsonObject& request, const Reply& reply) {
  install_window_activator();
  const QString command = request["command"].toString();
  if (command == "ping") {
    QJsonObject answer = ok();
    answer["pid"] = static_cast<int>(::getpid());
    return reply(answer);
  }
  if (command == "find") return find(request, reply);
  if (command == "windows") return windows(reply);
  if (command == "look") return look(reply);
  if (command == "screen") {
    QJsonObject answer = ok();
    answer["text"] = describe_screen();
    return reply(answer);
  }
  if (command == "click") return click(request, reply);
  if (command == "hover") return hover(request, reply);
  if (command == "drag") return drag(request, reply);
  if (command == "key") return key(request, reply);
  if (command == "type") return type(request, reply);
  if (command == "drop") return drop(request, reply);
  if (command == "grab") return grab(request, reply);
  reply(failed("unknown command \"" + command + "\""));
}

}  // namespace journey_agent
