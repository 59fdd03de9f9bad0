/*
 * Builds a card from one ProgressComparison, top to bottom: the trend text, a row of columns from
 * parts(), and the focus list if it has items. It's filled once, in the constructor, so a new
 * comparison needs a new box.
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
    : Section2(heading(), parent)
{
    auto *trend = new TextLabel(cmp.trend_summary, Fonts::body());
    trend->setObjectName(QStringLiteral("comparison.trend"));
    trend->wrapping()->selectable();
    addContent(trend);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(16);
    // An empty part still gets its column, where BulletList shows its dash, so the columns keep
    // their places.
    for (const Part &part : parts(cmp)) {
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        auto *heading = new TextLabel(part.heading, boldCaption());
        heading->setRole(part.color);
        column->addWidget(heading);
        auto *list = new BulletList(part.items, part.color);
        list->setObjectName(part.name);
        column->addWidget(list);
        // Pushes heading and list to the top when a neighbouring column is taller; the equal
        // stretch factors below share out the width.
        column->addStretch(1);
        columns->addLayout(column, 1);
    }
    addContent(columns);

    if (!cmp.focus_next_session.isEmpty()) {
        addContent(new TextLabel(focusHeading(), boldCaption()));
        auto *focus = new BulletList(cmp.focus_next_session, Roles::Color::blue);
        focus->setObjectName(QStringLiteral("comparison.focus"));
        addContent(focus);
    }
}

QString ComparisonBox::heading()
{
    return tr("Progress since your previous session");
}

// The order here is the order on screen. Headings are translated, while the object names are fixed
// strings and stay the same in every language.
QList<ComparisonBox::Part> ComparisonBox::parts(const ProgressComparison &cmp)
{
    return {
        { tr("Improved"), cmp.improved, Roles::Color::green,
            QStringLiteral("comparison.improved") },
        { tr("Went down"), cmp.regressed, Roles::Color::red,
            QStringLiteral("comparison.regressed") },
        { tr("Still to fix"), cmp.persistent_issues, Roles::Color::orange,
            QStringLiteral("comparison.persistent") },
    };
}

QString ComparisonBox::focusHeading()
{
    return tr("Focus next time");
}
