/*
 * Measures every text that a window's visible controls show against the room each control gives
 * it, so that a test can list the texts that do not fit. shownTexts walks the window's child
 * widgets through collect, which hands each widget to a measuring helper chosen by its kind. Each
 * helper appends ShownText records whose needed and room values are pixels, measured with the
 * control's own font. A shared set of seen widgets keeps a control from being measured twice while
 * each tab widget's pages are shown in turn, and each tab widget's current page is put back
 * afterwards.
 */
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <set>

#include "app/main_window.h"
#include "instrument/instrument_window.h"
#include "midi_in/midi_input_window.h"
#include "tuning/temperament_window.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"

namespace tonvel::test {

namespace {

// Room a button's caption keeps from its frame, each side.
constexpr int BUTTON_SIDE = 3;
// Room a group box's title keeps from the box's left and right ends.
constexpr int GROUP_TITLE_SIDE = 8;

// Builds the path for a report: the window's object name, then the control's object name (or its
// class name when it has none), then an optional kind such as "title" or "item 2".
QString pathOf(const QWidget& window, const QWidget& control, const QString& what) {
    QString name = control.objectName().isEmpty()
                       ? QString::fromLatin1(control.metaObject()->className())
                       : control.objectName();
    return window.objectName() + QLatin1Char('/') + name +
           (what.isEmpty() ? QString() : QLatin1Char(' ') + what);
}

// A caption with '\n' is drawn as stacked lines, so only its widest line has to fit across.
int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

/// Width first, then the ink's height: a text that fits across may still lose its top or foot.
void addFit(std::vector<ShownText>& out, const QString& control, const QString& text,
            const QFontMetrics& metrics, int width, int height) {
    const int needed = widestLine(metrics, text);
    // A text that is too wide gets one record, for its width only; its height is then not checked.
    if (needed > width) {
        out.push_back({control, text, needed, width});
        return;
    }
    // One more line than there are '\n' characters, so "a\nb" counts 2.
    const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    // One line uses the tight ink box of its glyphs. Several lines use the line spacing of each
    // line less the leading under the last: 3 lines at spacing 17 with leading 1 need 50.
    const int ink = lines == 1 ? metrics.tightBoundingRect(text).height()
                               : lines * metrics.lineSpacing() - metrics.leading();
    out.push_back({control + QStringLiteral(" height"), text, ink, height});
}

void labelText(std::vector<ShownText>& out, const QWidget& window, const QLabel& label) {
    if (label.text().isEmpty()) {
        return;
    }
    const QFontMetrics metrics(label.font());
    const QRect contents = label.contentsRect();
    // A negative indent is resolved the way QLabel resolves it: half the width of 'x' when the
    // label has a frame, otherwise none.
    int indent = label.indent();
    if (indent < 0) {
        indent = label.frameWidth() > 0 ? metrics.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    }
    // The margin is taken off both sides, but the indent only once: with contents 200 wide, margin
    // 2 and indent 0, the room is 196.
    const int width = contents.width() - 2 * label.margin() - indent;
    const int height = contents.height() - 2 * label.margin();
    const QString path = pathOf(window, label, {});
    if (!label.wordWrap()) {
        addFit(out, path, label.text(), metrics, width, height);
        return;
    }
    // Wrapped: no word may be wider than the label, and the lines must fit its height.
    for (const QString& word : label.text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out.push_back({path, word, metrics.horizontalAdvance(word), width});
    }
    // The rectangle's 10000 height leaves only the width to wrap against, so the returned height
    // is what the wrapped lines really take.
    const QRect wrapped =
        metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, label.text());
    out.push_back({path + QStringLiteral(" height"), label.text(), wrapped.height(), height});
}

void buttonText(std::vector<ShownText>& out, const QWidget& window, const QAbstractButton& button) {
    if (button.text().isEmpty()) {
        return;
    }
    const QFontMetrics metrics(button.font());
    // Tool buttons keep this room: the whole button less BUTTON_SIDE on every edge.
    QRect contents = button.rect().adjusted(BUTTON_SIDE, BUTTON_SIDE, -BUTTON_SIDE, -BUTTON_SIDE);
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        // For a push button, the style's contents rectangle is narrowed by BUTTON_SIDE on the left
        // and right only; its height stays as the style gives it.
        contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        contents.adjust(BUTTON_SIDE, 0, -BUTTON_SIDE, 0);
    } else if (qobject_cast<const QToolButton*>(&button) == nullptr) {
        // Check boxes and radio buttons: the mark, the gap and the text side by side.
        out.push_back(
            {pathOf(window, button, {}), button.text(), button.sizeHint().width(), button.width()});
        return;
    }
    addFit(out, pathOf(window, button, {}), button.text(), metrics, contents.width(),
           contents.height());
}

void groupTitle(std::vector<ShownText>& out, const QWidget& window, const QGroupBox& group) {
    if (group.title().isEmpty()) {
        return;
    }
    const QFontMetrics metrics(group.font());
    // The title's room is the box width less GROUP_TITLE_SIDE at each end, so a 200-pixel box
    // leaves 184.
    out.push_back({pathOf(window, group, QStringLiteral("title")), group.title(),
                   metrics.horizontalAdvance(group.title()), group.width() - 2 * GROUP_TITLE_SIDE});
}

void tabTexts(std::vector<ShownText>& out, const QWidget& window, const QTabBar& bar) {
    const QFontMetrics metrics(bar.font());
    // Tabs are measured against the bar's parent widget; a bar without a parent is measured
    // against itself.
    const QWidget* room = bar.parentWidget() != nullptr ? bar.parentWidget() : &bar;
    for (int i = 0; i < bar.count(); ++i) {
        const QRect tab = bar.tabRect(i);
        const QString path = pathOf(window, *room, QStringLiteral("tab %1").arg(i));
        // Every tab is in view without scroll arrows, and none has its name cut short.
        out.push_back({path + QStringLiteral(" end"), bar.tabText(i),
                       bar.mapTo(room, tab.topRight()).x() + 1, room->width()});
        out.push_back({path, bar.tabText(i), metrics.horizontalAdvance(bar.tabText(i)),
                       tab.width() - 2 * BUTTON_SIDE});
    }
}

void comboTexts(std::vector<ShownText>& out, const QWidget& window, const QComboBox& box) {
    const QFontMetrics metrics(box.font());
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    // This is the text area the style lays out for the closed box. Every item is measured against
    // it, not only the current one.
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, &box);
    for (int i = 0; i < box.count(); ++i) {
        addFit(out, pathOf(window, box, QStringLiteral("item %1").arg(i)), box.itemText(i), metrics,
               field.width(), field.height());
    }
}

void collect(std::vector<ShownText>& out, std::set<const QWidget*>& seen, QWidget& window) {
    for (QWidget* control : window.findChildren<QWidget*>()) {
        // Widgets hidden within the window, such as those on tab pages that are not current, are
        // skipped. A widget already in seen was measured on an earlier pass.
        if (!control->isVisibleTo(&window) || !seen.insert(control).second) {
            continue;
        }
        // Each widget is measured under the first kind it matches. A widget that matches none is
        // only marked as seen.
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            labelText(out, window, *label);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            buttonText(out, window, *button);
        } else if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
            groupTitle(out, window, *group);
        } else if (const auto* bar = qobject_cast<const QTabBar*>(control)) {
            tabTexts(out, window, *bar);
        } else if (const auto* box = qobject_cast<const QComboBox*>(control)) {
            comboTexts(out, window, *box);
        }
    }
}

}  // namespace

// The six pointers come from the Forms accessors in this fixed order.
std::vector<QWidget*> allWindows(Forms& forms) {
    return {&forms.form1(),
            &forms.form2(),
            &forms.form3(),
            &forms.tuningOptions(),
            &forms.temperamentWindow(),
            &forms.midiInputWindow()};
}

std::vector<ShownText> shownTexts(QWidget& window) {
    std::vector<ShownText> out;
    std::set<const QWidget*> seen;
    collect(out, seen, window);
    // The first pass sees only the current pages. Then every page of each tab widget is made
    // current in turn and the whole window collected again; seen keeps the controls found earlier
    // from being reported twice.
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        const int current = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            collect(out, seen, window);
        }
        // The page that was current before is put back, so the window is left on the page it
        // started on.
        tabs->setCurrentIndex(current);
    }
    return out;
}

}  // namespace tonvel::test
