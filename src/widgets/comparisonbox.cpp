/*
 * Turns a progress comparison into a titled section: the trend text, three columns of coloured
 * bullet lists, then the focus list. An empty column keeps its heading and shows the dash that
 * BulletList draws, while an empty focus list is left out together with its heading. It is all
 * built in the constructor, and the comparison itself is not kept.
 */
#include "comparisonbox.h"

#include "bulletlist.h"
#include "fonts.h"
#include "textlabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QFont boldCaption()
{
    QFont f = Fonts::caption();
    f.setBold(true);
    return f;
}

} // namespace

ComparisonBox::ComparisonBox(const ProgressComparison &cmp, QWidget *parent)
    : Section2(tr("Progress since your previous session"), parent)
{
    auto *trend = new TextLabel(cmp.trend_summary, Fonts::body());
    trend->setObjectName(QStringLiteral("comparison.trend"));
    trend->wrapping()->selectable();
    addContent(trend);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(16);
    // The entries refer to the lists in cmp instead of copying them, so the table must not outlive
    // this constructor.
    const struct
    {
        const char *heading;
        const QStringList &items;
        Roles::Color color;
        const char *name;
    } parts[] = {
        { "Improved", cmp.improved, Roles::Color::green, "comparison.improved" },
        { "Went down", cmp.regressed, Roles::Color::red, "comparison.regressed" },
        { "Still to fix", cmp.persistent_issues, Roles::Color::orange, "comparison.persistent" },
    };
    for (const auto &part : parts) {
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        auto *heading = new TextLabel(tr(part.heading), boldCaption());
        heading->setRole(part.color);
        column->addWidget(heading);
        auto *list = new BulletList(part.items, part.color);
        list->setObjectName(QString::fromLatin1(part.name));
        column->addWidget(list);
        // Columns with fewer or shorter texts stay aligned at the top.
        column->addStretch(1);
        // The same stretch for each column divides the width between them evenly.
        columns->addLayout(column, 1);
    }
    addContent(columns);

    if (!cmp.focus_next_session.isEmpty()) {
        addContent(new TextLabel(tr("Focus next time"), boldCaption()));
        auto *focus = new BulletList(cmp.focus_next_session, Roles::Color::blue);
        focus->setObjectName(QStringLiteral("comparison.focus"));
        addContent(focus);
    }
}
