#pragma once

#include "scorecard.h"
#include "section2.h"

// "Progress since your previous session": the examiner's trend summary, what improved, went
// down or is still to fix, and what to focus on next time.
class ComparisonBox : public Section2
{
    Q_OBJECT

public:
    explicit ComparisonBox(const ProgressComparison &cmp, QWidget *parent = nullptr);
};
