/*
 * Builds the list of what to work on next from the marked sessions: advice from the latest one,
 * then the weakest rubric areas and the weakest examiner lenses. The constructor does all the
 * work, with small helpers that each return a widget or layout for it to adopt. The choice of
 * areas and lenses is made by the Progress functions; here they are only shown, in the order
 * received. Nothing is refreshed later, so new results need a new widget.
 */
#include "improvelist.h"

#include "bandcolor.h"
#include "bulletlist.h"
#include "fonts.h"
#include "lenses.h"
#include "progressdata.h"
#include "textformat.h"
#include "textlabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Takes the font by value, so the caller's font is left as it was.
QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

TextLabel *heading(const QString &text)
{
    auto *label = new TextLabel(text, bold(Fonts::caption()));
    label->setObjectName(QStringLiteral("improve.heading"));
    return label;
}

BulletList *bullets(const QStringList &items, Roles::Color color, const char *name)
{
    auto *list = new BulletList(items, color);
    list->setObjectName(QLatin1String(name));
    return list;
}

// A name on the left and a value on the right of one line.
QHBoxLayout *pair(TextLabel *name, TextLabel *value)
{
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(name, 1);
    line->addWidget(value, 0);
    return line;
}

// The average is on the 0-100 scale of the marks and picks the colour role of its band.
QWidget *areaRow(const Progress::WeakArea &area)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("improve.area"));
    auto *name = new TextLabel(area.name, Fonts::body());
    name->setObjectName(QStringLiteral("area.name"));
    name->wrapping();
    auto *value = new TextLabel(cformat("%.1f", area.average), bold(Fonts::body()));
    value->setObjectName(QStringLiteral("area.value"));
    value->setRole(bandRole(area.average));
    row->setLayout(pair(name, value));
    return row;
}

// The score is out of ten, so unlike the average in areaRow it is shown without a band colour.
QWidget *lensRow(const LensScore &lens)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("improve.lens"));
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto *title = new TextLabel(Lenses::title(lens.id), Fonts::body());
    title->setObjectName(QStringLiteral("lens.title"));
    auto *score
        = new TextLabel(cformat("%lld", lens.score) + QStringLiteral("/10"), bold(Fonts::body()));
    score->setObjectName(QStringLiteral("lens.score"));
    stack->addLayout(pair(title, score));
    auto *comment = new TextLabel(lens.comment, Fonts::caption());
    comment->setObjectName(QStringLiteral("lens.comment"));
    comment->setRole(Roles::Color::secondary);
    comment->wrapping()->selectable();
    stack->addWidget(comment);
    return row;
}

} // namespace

// The sessions must come oldest first, the reverse of the order in SessionStore, and there must be
// at least one, since last() is not allowed on an empty list. The latest session must also have a
// scorecard, because it is dereferenced without a test.
ImproveList::ImproveList(const QList<VivaSession> &graded, const Rubric &rubric, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progress.improveList"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    const VivaSession &latest = graded.last();

    // A comparison replaces the top actions instead of adding to them, so either two lists appear
    // here or one.
    if (latest.comparison) {
        stack->addWidget(heading(tr("Persistent issues (from the latest comparison)")));
        stack->addWidget(bullets(
            latest.comparison->persistent_issues, Roles::Color::orange, "improve.persistent"));
        stack->addWidget(heading(tr("Focus for your next session")));
        stack->addWidget(
            bullets(latest.comparison->focus_next_session, Roles::Color::blue, "improve.focus"));
    } else {
        stack->addWidget(heading(tr("Top actions from your latest session")));
        stack->addWidget(
            bullets(latest.scorecard->top_actions, Roles::Color::blue, "improve.topActions"));
    }

    // The window in the heading and the areas below it are worked out from the same sessions, so
    // both calls must be given the same list for the heading to describe the averages.
    stack->addWidget(heading(areasHeading(Progress::weakWindow(graded))));
    for (const Progress::WeakArea &area : Progress::weakestAreas(graded, rubric))
        stack->addWidget(areaRow(area));

    stack->addWidget(heading(tr("Weakest examiner lenses (latest)")));
    for (const LensScore &lens : Progress::weakestLenses(*latest.scorecard))
        stack->addWidget(lensRow(lens));
}

// One session has no average to speak of, so it gets a wording of its own. For other windows the
// translated text opens a bracket that the final character closes, so a translation must leave it
// open.
QString ImproveList::areasHeading(qint64 window)
{
    if (window == 1)
        return tr("Weakest rubric areas (the last session)");
    return tr("Weakest rubric areas (average of the last ")
        + counted(window, tr("session"), tr("sessions")) + u')';
}
