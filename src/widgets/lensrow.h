#pragma once

#include "scorecard.h"

#include <QWidget>

#include <optional>

// One examiner lens: its title, a bar of the score out of 10, "N/10" and the change against
// the previous session, with the examiner's comment below.
class LensRow : public QWidget
{
    Q_OBJECT

public:
    LensRow(
        const LensScore &lens, const std::optional<LensScore> &previous, QWidget *parent = nullptr);

    static QString scoreText(qint64 score); // "7/10"
};
