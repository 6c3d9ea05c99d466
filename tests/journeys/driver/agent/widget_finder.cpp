/*
 * Turns a selector into the live widgets it names, and describes widgets as JSON or as an indented
 * text tree. A search starts from every shown window and narrows step by step: the path is split,
 * each step is parsed into terms, and the widget tree below the current scope is walked and tested
 * against them. The text a widget shows is worked out in one place, which both the matching and
 * the descriptions use. No widget is remembered between calls, so the returned pointers last only
 * as long as Qt keeps those widgets.
 */
#include "tests/journeys/driver/agent/widget_finder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>

namespace journey_agent {
namespace {

// One condition of a step. The nth and visible keys are not tested by matches(); nth_of() and
// any_visibility_of() read them.
struct Term {
  QString key;  // name, text, text~, class, tip, nth, visible
  QString value;
};

using Step = QList<Term>;

// Splits at an unescaped separator and removes the escapes of the parts
// only when asked (the path split keeps them for the term split).
QStringList split_escaped(const QString& text, QChar separator, bool unescape) {
  // With '/' and unescape off, a\/b/c gives a\/b and c; the later split at '&' with unescape on
  // turns the first into a/b. Removing escapes in the first pass would expose an escaped '&' to
  // the second.
  QStringList parts;
  QString current;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A lone backslash at the very end escapes nothing and is kept as it is.
    if (c == '\\' && i + 1 < text.size()) {
      if (!unescape) current += c;
      current += text[++i];
      continue;
    }
    if (c == separator) {
      parts << current;
      current.clear();
      continue;
    }
    current += c;
  }
  // The last part is added even when empty, so an empty selector yields one empty part, which
  // parse_step() refuses.
  parts << current;
  return parts;
}

bool parse_step(const QString& text, Step* step, QString* error) {
  static const QStringList keys = {"name", "text", "text~", "class", "tip", "nth", "visible"};
  for (const QString& raw : split_escaped(text, '&', true)) {
    if (raw.isEmpty()) {
      *error = "an empty term in \"" + text + "\"";
      return false;
    }
    // Only the first '=' divides key from value: text=a=b looks for the text a=b, and in text~=a
    // the '~' stays with the key.
    const int eq = raw.indexOf('=');
    Term term;
    if (eq < 0) {
      term = {"name", raw};
    } else {
      term = {raw.left(eq), raw.mid(eq + 1)};
      if (!keys.contains(term.key)) {
        *error =
            "an unknown term \"" + term.key + "\" (name, text, text~, class, tip, nth, visible)";
        return false;
      }
    }
    step->append(term);
  }
  return true;
}

QString without_mnemonics(QString text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    // Skips the marker and keeps the character after it, so "&Save" becomes "Save" and "&&"
    // becomes "&". A final '&' marks nothing and stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// All terms must hold. Text, name and tip are compared exactly, with case.
bool matches(const QWidget* w, const Step& step, bool any_visibility) {
  if (!any_visibility && !w->isVisible()) return false;
  for (const Term& t : step) {
    if (t.key == "name" && w->objectName() != t.value) return false;
    if (t.key == "class" && !w->inherits(t.value.toLatin1().constData())) return false;
    if (t.key == "tip" && w->toolTip() != t.value) return false;
    if (t.key == "text" && without_mnemonics(shown_text(w)) != t.value) return false;
    if (t.key == "text~" && !without_mnemonics(shown_text(w)).contains(t.value)) return false;
  }
  return true;
}

// Returns -1 without an nth term, which find_widgets() takes as keeping all matches.
int nth_of(const Step& step) {
  for (const Term& t : step) {
    if (t.key == "nth") return t.value.toInt();
  }
  return -1;
}

bool any_visibility_of(const Step& step) {
  for (const Term& t : step) {
    if (t.key == "visible" && t.value == "any") return true;
  }
  return false;
}

// Adds a parent before its descendants, in the order of children(); this is the order nth counts
// in. It also descends into a widget that matched, so nested matches are all listed.
void collect(QWidget* root, const Step& step, bool any_visibility, QList<QWidget*>* out) {
  for (QObject* child : root->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // A window inside another (a dialog) is searched as a window of its own.
    if (!w || w->isWindow()) continue;
    // A hidden widget's children are hidden too.
    if (!any_visibility && !w->isVisible()) continue;
    if (matches(w, step, any_visibility)) out->append(w);
    collect(w, step, any_visibility, out);
  }
}

// Shown dialogs are in this list too, which is why the tree walks can leave out windows nested in
// others.
QList<QWidget*> shown_windows() {
  QList<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) windows << w;
  }
  return windows;
}

QString one_line(QString text) {
  text.replace('\n', "\\n");
  // 77 characters and three dots make 80, counted after each line break has become two characters.
  if (text.size() > 80) text = text.left(77) + "...";
  return text;
}

void describe_tree(const QWidget* w, int depth, QString* out) {
  const QRect g(w->mapToGlobal(QPoint(0, 0)), w->size());
  QString line = QString(depth * 2, ' ') + w->metaObject()->className();
  if (!w->objectName().isEmpty()) line += " #" + w->objectName();
  const QString text = shown_text(w);
  if (!text.isEmpty()) line += " \"" + one_line(text) + "\"";
  if (!w->toolTip().isEmpty()) line += " tip=\"" + one_line(w->toolTip()) + "\"";
  line += QString(" (%1,%2 %3x%4)").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
  if (!w->isEnabled()) line += " disabled";
  if (w->hasFocus()) line += " focus";
  if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isChecked())
    line += " checked";
  *out += line + '\n';
  // Child windows are left out because describe_screen() starts a tree for each shown window; they
  // would otherwise appear twice.
  for (const QObject* child : w->children()) {
    const auto* c = qobject_cast<const QWidget*>(child);
    if (c && c->isVisible() && !c->isWindow()) describe_tree(c, depth + 1, out);
  }
}

}  // namespace

// A malformed step or an ambiguous middle step sets the error. Finding nothing is not an error:
// both the widgets and the error are then empty.
Find_Result find_widgets(const QString& selector) {
  Find_Result result;
  const QStringList parts = split_escaped(selector, '/', false);
  QList<QWidget*> scope = shown_windows();
  for (int i = 0; i < parts.size(); ++i) {
    Step step;
    if (!parse_step(parts[i], &step, &result.error)) return result;
    const bool last = i + 1 == parts.size();
    // In an earlier step visible=any has no effect. The search also starts from shown windows, so
    // a hidden window is not found even with it.
    const bool any_visibility = last && any_visibility_of(step);
    QList<QWidget*> found;
    for (QWidget* root : scope) {
      // The first step may name a window itself.
      if (i == 0 && matches(root, step, any_visibility)) found << root;
      collect(root, step, any_visibility, &found);
    }
    const int nth = nth_of(step);
    // Applied to the matches of all windows together and before the ambiguity check, so nth can
    // settle a middle step. With three matches nth=2 keeps the last, and nth=3 leaves none.
    if (nth >= 0) {
      found = nth < found.size() ? QList<QWidget*>{found[nth]} : QList<QWidget*>{};
    }
    if (last) {
      result.widgets = found;
      return result;
    }
    if (found.size() > 1) {
      result.error = QString("\"%1\" matches %2 widgets; add nth=N or a longer path")
                         .arg(parts[i])
                         .arg(found.size());
      return result;
    }
    if (found.isEmpty()) return result;
    scope = found;
  }
  return result;
}

// The first class that fits decides, so a window's title is used only for a window that is none of
// the kinds above it. Mnemonic markers are still in the result; matches() removes them.
QString shown_text(const QWidget* w) {
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  // displayText() follows the echo mode, so a password field gives its mask characters and not
  // what was typed.
  if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->displayText();
  if (const auto* t = qobject_cast<const QTextEdit*>(w)) return t->toPlainText();
  if (const auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
  if (const auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->text();
  if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (const auto* p = qobject_cast<const QProgressBar*>(w)) return p->text();
  if (const auto* t = qobject_cast<const QTabBar*>(w)) return t->tabText(t->currentIndex());
  if (w->isWindow()) {
    // A box that paints its message names it in its accessible description.
    const QString said = w->accessibleDescription();
    // With a description present, text= with the title alone no longer matches the window, while
    // text~= still does.
    return said.isEmpty() ? w->windowTitle() : w->windowTitle() + "\n" + said;
  }
  return {};
}

QJsonObject describe(const QWidget* w) {
  QJsonObject o;
  o["class"] = w->metaObject()->className();
  o["name"] = w->objectName();
  o["text"] = shown_text(w);
  o["tip"] = w->toolTip();
  o["visible"] = w->isVisible();
  o["enabled"] = w->isEnabled();
  o["focus"] = w->hasFocus();
  bool picture = false;
  if (const auto* l = qobject_cast<const QLabel*>(w)) {
    // An animated label counts as a picture even when it has no pixmap of its own.
    picture = !l->pixmap(Qt::ReturnByValue).isNull() || l->movie();
  } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
    picture = !b->icon().isNull();
    o["checked"] = b->isChecked();
  }
  o["picture"] = picture;
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  o["x"] = at.x();
  o["y"] = at.y();
  o["width"] = w->width();
  o["height"] = w->height();
  // Worked out from geometry alone, so a hidden widget can still report a shown size; read it
  // together with "visible".
  const QRect shown = rect_in_view(w);
  o["shown_width"] = shown.width();
  o["shown_height"] = shown.height();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
    QJsonArray items;
    QJsonArray rows;
    // The tip a pointer resting on each of those cells brings up.
    QJsonArray row_tips;
    const QAbstractItemModel* model = view->model();
    const auto* table = qobject_cast<const QTableView*>(view);
    // Covers only the rows directly under the view's root, not the children of a tree's rows.
    // "items" takes column 0 even where a table hides it.
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
      items.append(model->index(row, 0, view->rootIndex()).data(Qt::DisplayRole).toString());
      QJsonArray cells;
      QJsonArray tips;
      for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
        // Cells and tips skip the same columns and stay in step, but a position is then not the
        // model's column: with column 1 of three hidden, cells[1] holds column 2.
        if (table && table->isColumnHidden(column)) continue;
        const QModelIndex at = model->index(row, column, view->rootIndex());
        cells.append(at.data(Qt::DisplayRole).toString());
        tips.append(at.data(Qt::ToolTipRole).toString());
      }
      rows.append(cells);
      row_tips.append(tips);
    }
    o["items"] = items;
    o["rows"] = rows;
    o["row_tips"] = row_tips;
  } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
    QJsonArray items;
    for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
    o["items"] = items;
  }
  return o;
}

// Cuts the widget's rectangle with each parent's in the window's coordinates, then moves it back
// to its own. A widget 30 high at y=90 in a parent 100 high keeps 10 rows, returned as starting at
// y=0.
QRect rect_in_view(const QWidget* w) {
  if (w->isWindow()) return w->rect();
  const QWidget* top = w->window();
  QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
  for (const QWidget* p = w->parentWidget(); p && r.isValid(); p = p->parentWidget()) {
    r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    // Stops at the window: a dialog's parent does not clip it, and mapTo() needs top to be an
    // ancestor of p or p itself.
    if (p == top) break;
  }
  return r.isEmpty() ? QRect() : r.translated(-w->mapTo(top, QPoint(0, 0)));
}

QString describe_screen() {
  QString out;
  for (const QWidget* w : shown_windows()) {
    describe_tree(w, 0, &out);
  }
  return out;
}

}  // namespace journey_agent
