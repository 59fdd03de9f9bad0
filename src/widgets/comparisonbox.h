#pragma once

#include "palette.h"
#include "scorecard.h"
#include "section2.h"

// "Progress since your previous session": the examiner's trend summary, what improved, went
// down or is still to fix, and what to focus on next time.
class ComparisonBox : public Section2
{
    Q_OBJECT

public:
    explicit ComparisonBox(const ProgressComparison &cmp, QWidget *parent = nullptr);

    // The three columns side by side, empty ones included: improved, went down, still to fix.
    struct Part
    {
        QString heading;
        QStringList items;
        Roles::Color color;
        QString name;
    };
    static QList<Part> parts(const ProgressComparison &cmp);
    static QString heading(); // the card's title
    static QString focusHeading(); // above focus_next_session, shown when it has items
};
