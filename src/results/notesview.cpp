/*
 * Builds a scrolling column once, in the constructor: a caption, then for each note a rule, its
 * clock time and its text. An empty session gets a single line in place of the notes. The view
 * keeps no session and has no way to refresh its rows, so other notes need a new view.
 */
#include "notesview.h"

#include "focusring.h"
#include "fonts.h"
#include "textlabel.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Returned without a parent: the row layout it is added to gives it one. A plain frame draws in
// its foreground colour, so the Mid role is what colours the line.
QFrame *separator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

NotesView::NotesView(const VivaSession &session, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notes"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("notes.list"));
    scroll->setAccessibleName(tr("Examiner's notes"));
    FocusRing::attach(scroll);
    // The list takes the viewport's width, which makes the wrapping labels break their lines. With
    // the horizontal bar off, a wider list could not be scrolled to its right edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setBackgroundRole(QPalette::Base);
    outer->addWidget(scroll);

    auto *list = new QWidget;
    list->setBackgroundRole(QPalette::Base);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 10, 16, 10);
    rows->setSpacing(8);
    auto *heading = new TextLabel(caption(), Fonts::caption());
    heading->setObjectName(QStringLiteral("notes.caption"));
    heading->setRole(Roles::Color::secondary);
    rows->addWidget(heading->wrapping());

    int n = 0;
    for (const ExaminerNote &note : session.notes) {
        rows->addWidget(separator());
        auto *row = new QWidget;
        // Counted from one, so the first note's row is "notes.row:1".
        row->setObjectName(QStringLiteral("notes.row:") + QString::number(++n));
        auto *stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        auto *time = new TextLabel(formatClock(note.time), Fonts::monoDigits(Fonts::caption()));
        time->setObjectName(QStringLiteral("notes.time"));
        time->setRole(Roles::Color::secondary);
        stack->addWidget(time);
        auto *text = new TextLabel(note.text, Fonts::body());
        text->setObjectName(QStringLiteral("notes.text"));
        stack->addWidget(text->wrapping()->selectable());
        rows->addWidget(row);
    }
    if (session.notes.isEmpty()) {
        rows->addWidget(separator());
        auto *none
            = new TextLabel(tr("The examiner took no notes in this session."), Fonts::body());
        none->setObjectName(QStringLiteral("notes.none"));
        none->setRole(Roles::Color::secondary);
        rows->addWidget(none->wrapping());
    }
    // Takes up spare height, so a few notes stay together at the top instead of spreading out.
    rows->addStretch(1);
    // The scroll area becomes the list's owner here, once the layout is complete.
    scroll->setWidget(list);
}

QString NotesView::caption()
{
    return tr("The examiner's working notes: live notes taken during your presentation, "
              "interruptions, and private assessments of each answer.");
}
