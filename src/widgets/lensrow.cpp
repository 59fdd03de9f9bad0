/*
 * Builds the whole row once in the constructor: a line with title, bar, score and optional change,
 * and the wrapped comment below. Nothing is kept in fields, so a changed score needs a new row.
 */
#include "lensrow.h"

#include "deltalabel.h"
#include "fonts.h"
#include "lenses.h"
#include "scorebar.h"
#include "textformat.h"
#include "textlabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

LensRow::LensRow(const LensScore &lens, const std::optional<LensScore> &previous, QWidget *parent)
    : QWidget(parent)
{
    // The id in the name tells the rows apart; the children's names are the same in every row.
    setObjectName(QStringLiteral("lens:") + lens.id);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    QFont titleFont = Fonts::callout();
    titleFont.setWeight(QFont::Medium);
    auto *title = new TextLabel(Lenses::title(lens.id), titleFont);
    title->setObjectName(QStringLiteral("lens.title"));
    line->addWidget(title);
    line->addStretch(1);

    // A lens score of 7 takes the colour of a mark of 70.
    auto *bar = new ScoreBar(double(lens.score), 10, double(lens.score) * 10);
    bar->setObjectName(QStringLiteral("lens.bar"));
    line->addWidget(bar);

    QFont scoreFont = Fonts::body();
    scoreFont.setBold(true);
    auto *score = new TextLabel(scoreText(lens.score), Fonts::monoDigits(scoreFont));
    score->setObjectName(QStringLiteral("lens.score"));
    // A fixed width with right alignment and equal-width digits keeps bars and scores lined up
    // from row to row.
    score->setFixedWidth(44);
    score->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(score);

    // Without a previous score no space is reserved, so the score moves to the right edge. A score
    // of 7 after 5 passes 2 to the label.
    if (previous) {
        auto *delta = new DeltaLabel(double(lens.score - previous->score));
        delta->setObjectName(QStringLiteral("lens.delta"));
        line->addWidget(DeltaLabel::inColumn(delta, 70));
    }
    stack->addLayout(line);

    auto *comment = new TextLabel(lens.comment, Fonts::callout());
    comment->setObjectName(QStringLiteral("lens.comment"));
    comment->setRole(Roles::Color::secondary);
    comment->wrapping()->selectable();
    stack->addWidget(comment);
}

QString LensRow::scoreText(qint64 score)
{
    // The number is not clamped: 12 reads "12/10", while the bar beside it stops at full.
    return cformat("%lld", (long long)score) + QStringLiteral("/10");
}
