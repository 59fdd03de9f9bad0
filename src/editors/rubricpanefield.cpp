/*
 * Small factories that give the rubric panes one look. The labels made here are plain text, so
 * markup typed into a rubric shows literally, and they wrap, so long text makes a pane taller
 * instead of wider. Ownership follows Qt's parent tree: what is returned belongs to the parent
 * passed in, or to the caller when that is null.
 */
#include "rubricpanefield.h"

#include "fonts.h"
#include "palette.h"
#include "plainlabel.h"
#include "symbollabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace RubricPaneField {

QWidget *field(const QString &title, QWidget *control, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *label = new QLabel(title, box);
    label->setTextFormat(Qt::PlainText);
    // Wrapped: a long title would otherwise make the pane wider than a narrow window.
    label->setWordWrap(true);
    QFont font = Fonts::callout();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    column->addWidget(label);
    // Adding the control to this layout makes it a child of the box, whatever parent it was
    // created with, so it is shown and deleted together with its title.
    column->addWidget(control);
    return box;
}

QLineEdit *lineEdit(
    const QString &text, const QString &prompt, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(prompt);
    // Blocks the signals until the function returns, so a caller can connect before or after
    // without seeing the initial text as a change.
    const QSignalBlocker blocker(edit);
    edit->setText(text);
    return edit;
}

void setTextRole(QLabel *label, Roles::Color role)
{
    PlainLabel::setTextRole(label, role);
}

QWidget *iconLine(const QIcon &icon, const QString &text, Roles::Color role, const QFont &font,
    const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The icon is as tall as one line of the text; aligned to the top, it stays beside the first
    // line when the label wraps.
    const int side = QFontMetrics(font).height();
    auto *symbol = new SymbolLabel(icon, side, role, box);
    auto *label = new QLabel(text, box);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    setTextRole(label, role);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return box;
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Fonts::caption());
    setTextRole(label, Roles::Color::secondary);
    return label;
}

} // namespace RubricPaneField
