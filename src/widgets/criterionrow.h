#pragma once

#include "palette.h"
#include "rubric.h"
#include "scorecard.h"

#include <QWidget>

#include <optional>
#include <utility>

class QToolButton;

// One rubric criterion of a marked session: name, weight, band, mark bar, mark and the change
// against the previous session on one line; evidence, gaps, improvements and the next band's
// descriptor below it while expanded. Starts collapsed.
class CriterionRow : public QWidget
{
    Q_OBJECT

public:
    CriterionRow(const RubricCriterion &criterion, const CriterionScore &score,
        const std::optional<CriterionScore> &previous, QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // The detail lists of a score in the order they are shown, empty ones included: evidence,
    // what held it back, how to improve.
    struct DetailPart
    {
        QString heading;
        QStringList items;
        Roles::Color dots;
        QString name;
    };
    static QList<DetailPart> detailParts(const CriterionScore &score);
    // "Next band (<band>): <descriptor>", when there is a next band (see nextBand).
    static std::optional<QString> nextBandText(
        const RubricCriterion &criterion, const CriterionScore &score);

    // The band above the score's band (matched exactly) and the criterion's descriptor for it,
    // when the criterion has one under that name.
    static std::optional<std::pair<QString, QString>> nextBand(
        const RubricCriterion &criterion, const CriterionScore &score);

private:
    QWidget *makeDetails(const RubricCriterion &criterion, const CriterionScore &score);

    bool m_open = false;
    QToolButton *m_toggle;
    QWidget *m_details;
};
