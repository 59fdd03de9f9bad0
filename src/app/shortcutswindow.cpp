/*
 * Lays out the shortcuts as a two-column grid, filled once in the constructor and then handed to
 * the base window. The outer loop follows the groups, the inner one picks out each group's
 * entries, and one running row counter places gaps, headings and entries.
 */
#include "shortcutswindow.h"

#include "fonts.h"
#include "plainlabel.h"
#include "shortcutlist.h"

#include <QGridLayout>
#include <QLabel>

ShortcutsWindow::ShortcutsWindow(QWidget *parent)
    : ReadingWindow(QStringLiteral("shortcuts"), tr("Keyboard Shortcuts"), parent)
{
    auto *content = new QWidget;
    // One grid for every group, so the keys line up down the whole window.
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(6);
    const QList<ShortcutList::Entry> entries = ShortcutList::all();
    int row = 0;
    for (const QString &group : ShortcutList::groups()) {
        // The gap takes a row of its own: a first group of six entries fills rows 0 to 6, the gap
        // is row 7 and the next heading row 8.
        if (row > 0)
            grid->setRowMinimumHeight(row++, 10);
        grid->addWidget(
            PlainLabel::make(group, Fonts::headline(), Roles::Color::primary, content, false),
            row++, 0, 1, 2);
        for (const ShortcutList::Entry &entry : entries) {
            if (entry.group != group)
                continue;
            QLabel *what = PlainLabel::make(
                entry.action, Fonts::body(), Roles::Color::primary, content, false);
            QLabel *keys = PlainLabel::make(
                keysText(entry.keys), Fonts::body(), Roles::Color::secondary, content, false);
            keys->setObjectName(QStringLiteral("shortcuts.keys"));
            // Read together, so the keys are announced with what they do.
            keys->setAccessibleName(entry.action + QStringLiteral(": ") + keys->text());
            grid->addWidget(what, row, 0);
            grid->addWidget(keys, row, 1);
            ++row;
        }
    }
    // The empty row after the last entry takes any spare height, so the rows above stay packed
    // together.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    // The hint is read only once the grid is full. Content 500 high asks for 560, while 700 is
    // held to 640.
    const QSize natural = content->sizeHint();
    setContent(content, tr("Keyboard shortcuts"),
        QSize(natural.width() + 24, qMin(natural.height() + 60, 640)));
}

QString ShortcutsWindow::keysText(const QList<QKeySequence> &keys)
{
    QStringList texts;
    for (const QKeySequence &key : keys) {
        const QString text = ShortcutList::text(key);
        // Duplicates are judged by the displayed text, not the sequence, because different keys
        // can read alike. An empty sequence gives no text and is skipped.
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    }
    return texts.join(QStringLiteral(", "));
}
