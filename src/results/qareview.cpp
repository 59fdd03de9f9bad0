/*
 * Lays out a session's questions as a scrolling column of cards, one per turn. It is all built in
 * the constructor and not updated later, so a session that changes needs a new widget. card()
 * assembles each turn from the small text functions and looks up its review through reviewFor().
 * The reaction and the review parts are left out entirely when there is nothing to show.
 */
#include "qareview.h"

#include "bandcolor.h"
#include "card.h"
#include "cardcolumn.h"
#include "chip.h"
#include "fonts.h"
#include "icons.h"
#include "symbollabel.h"
#include "textformat.h"
#include "textlabel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Works on its own copy of the font, so the caller's font keeps its weight and slant.
QFont styled(QFont font, QFont::Weight weight, bool italic = false)
{
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// Whole seconds, the fraction dropped; what no clock can mean (NaN, absurd sizes) reads 0.
long long wholeSeconds(double seconds)
{
    // Tested before the cast, because converting NaN or a value outside the integer's range is
    // undefined. The limit of 1e15 lies well inside long long.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return 0;
    // Truncation goes towards zero: 45.9 becomes 45.
    return (long long)std::trunc(seconds);
}

} // namespace

QAReview::QAReview(const VivaSession &session, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qa"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = CardColumn::scrollArea(QStringLiteral("qa.scroll"));
    scroll->setAccessibleName(tr("Questions and answers"));
    outer->addWidget(scroll);
    auto *page = new CardColumn(980, QStringLiteral("qa"));
    QVBoxLayout *column = page->blocks();
    column->setSpacing(14);
    // The scroll area takes ownership of the page.
    scroll->setWidget(page);
    // With no turns the loop below adds no card, so this message is the column's one visible
    // entry.
    if (session.turns.isEmpty()) {
        auto *none = new TextLabel(emptyText(), Fonts::body());
        none->setObjectName(QStringLiteral("qa.empty"));
        none->setRole(Roles::Color::secondary);
        column->addWidget(none->wrapping());
    }
    for (const QATurn &turn : session.turns)
        column->addWidget(card(session, turn));
    // Takes the spare height, so that a few short cards stay at the top instead of spreading out.
    column->addStretch(1);
}

// Gives nothing both for an unmarked session and for a turn that the scorecard did not review;
// card() treats the two alike.
std::optional<QuestionReview> QAReview::reviewFor(const VivaSession &session, const QATurn &turn)
{
    if (!session.scorecard)
        return std::nullopt;
    // Turn indexes start at 0 and review indexes at 1, so the turn with index 0 matches
    // question_index 1. Matching goes by this number and not by position, so the reviews may come
    // in any order or with gaps.
    for (const QuestionReview &review : session.scorecard->question_review)
        if (review.question_index == turn.index + 1)
            return review;
    return std::nullopt;
}

QString QAReview::kindText(const QString &kind)
{
    // QString::replace() changes the string in place, so it needs a copy of the const argument.
    QString text = kind;
    return text.replace(u'_', u' ');
}

QString QAReview::criterionText(const VivaSession &session, const QString &criterion)
{
    // The parentheses make name() apply to whichever rubric was picked, not just to the built-in
    // one.
    return (session.rubric ? *session.rubric : Rubric::builtin()).name(criterion);
}

QString QAReview::qualityText(qint64 quality)
{
    // The cast makes the argument match %lld exactly, which a variadic format cannot check for
    // itself.
    return cformat("%lld", (long long)quality) + QStringLiteral("/10");
}

QString QAReview::answerTime(const QATurn &turn)
{
    // A turn without a recorded time reads as 0 seconds; one of 45.9 reads as 45.
    return tr("Answered in ") + cformat("%lld", wholeSeconds(turn.answerSeconds.value_or(0)))
        + tr(" s");
}

QString QAReview::answerText(const QATurn &turn)
{
    return turn.answer.isEmpty() ? tr("(no answer recorded)") : turn.answer;
}

QString QAReview::numberText(const QATurn &turn)
{
    // Shows the number that reviewFor() matches on, so "Q3" is the turn with index 2 and the
    // review with question_index 3.
    return QStringLiteral("Q") + cformat("%lld", (long long)turn.index + 1);
}

QString QAReview::emptyText()
{
    return tr("No questions were asked in this session.");
}

// Returns a card without a parent; adding it to the column's layout gives it one. The session is
// needed for the review and for the criterion's name in its rubric.
QWidget *QAReview::card(const VivaSession &session, const QATurn &turn)
{
    // Looked up once for two places: the quality in the header and the verdict with its advice at
    // the bottom.
    const std::optional<QuestionReview> review = reviewFor(session, turn);
    auto *card = new Card;
    // Ends in the 1-based question number, so the first turn's card is "qa.card:1". The labels
    // inside have the same names on every card and are told apart by their card.
    card->setObjectName(QStringLiteral("qa.card:") + cformat("%lld", (long long)turn.index + 1));
    card->setRadius(12);
    card->setContentsMargins(14, 14, 14, 14);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *number = new TextLabel(numberText(turn), Fonts::headline());
    number->setObjectName(QStringLiteral("qa.number"));
    header->addWidget(number);
    auto *kind = new Chip(kindText(turn.kind));
    kind->setObjectName(QStringLiteral("qa.kind"));
    header->addWidget(kind);
    auto *criterion = new Chip(criterionText(session, turn.criterion));
    criterion->setObjectName(QStringLiteral("qa.criterion"));
    header->addWidget(criterion);
    auto *asked = new TextLabel(formatClock(turn.askedAt), Fonts::monoDigits(Fonts::caption()));
    asked->setObjectName(QStringLiteral("qa.askedAt"));
    asked->setRole(Roles::Color::secondary);
    header->addWidget(asked);
    // Pushes the quality to the right edge; without a review, the chips and the time still stay on
    // the left.
    header->addStretch(1);
    if (review) {
        auto *quality = new TextLabel(
            qualityText(review->answer_quality), styled(Fonts::body(), QFont::Bold));
        quality->setObjectName(QStringLiteral("qa.quality"));
        // The bands are on the scale of the weighted marks, so a quality out of ten is multiplied
        // by ten: 7 is coloured as a mark of 70.
        quality->setRole(bandRole(double(review->answer_quality) * 10));
        header->addWidget(quality);
    }
    rows->addLayout(header);

    // Skipped when empty, because an empty label would still take up a row and its spacing.
    if (!turn.reaction.isEmpty()) {
        auto *reaction = new TextLabel(turn.reaction, styled(Fonts::body(), QFont::Normal, true));
        reaction->setObjectName(QStringLiteral("qa.reaction"));
        reaction->setRole(Roles::Color::secondary);
        rows->addWidget(reaction->wrapping()->selectable());
    }

    auto *question = new TextLabel(turn.question, styled(Fonts::title3(), QFont::DemiBold));
    question->setObjectName(QStringLiteral("qa.question"));
    rows->addWidget(question->wrapping()->selectable());

    // The answer on a faint inset: the quaternary fill at half strength.
    auto *inset = new Card;
    inset->setRadius(8);
    inset->setTintRole(Roles::Color::faintFill, 0.5);
    inset->setContentsMargins(10, 10, 10, 10);
    auto *insetRow = new QVBoxLayout(inset);
    insetRow->setContentsMargins(0, 0, 0, 0);
    // Added for an unanswered question too, where answerText() supplies the placeholder, so the
    // inset is not left blank.
    auto *answer = new TextLabel(answerText(turn), Fonts::body());
    answer->setObjectName(QStringLiteral("qa.answer"));
    insetRow->addWidget(answer->wrapping()->selectable());
    rows->addWidget(inset);

    auto *time = new TextLabel(answerTime(turn), Fonts::caption());
    time->setObjectName(QStringLiteral("qa.answerTime"));
    time->setRole(Roles::Color::secondary);
    rows->addWidget(time);

    if (review) {
        auto *verdict = new TextLabel(review->verdict, Fonts::callout());
        verdict->setObjectName(QStringLiteral("qa.verdict"));
        rows->addWidget(verdict->wrapping()->selectable());
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        // As tall as a line of the advice text beside it. The top alignment below keeps it level
        // with the first line when that text wraps.
        auto *bulb = new SymbolLabel(
            Icons::get(QStringLiteral("lightbulb"), {}, QStringLiteral(":/icons/lightbulb.svg")),
            QFontMetrics(Fonts::callout()).height(), Roles::Color::blue);
        bulb->setObjectName(QStringLiteral("qa.lightbulb"));
        line->addWidget(bulb, 0, Qt::AlignTop);
        auto *stronger = new TextLabel(review->stronger_answer_would_include, Fonts::callout());
        stronger->setObjectName(QStringLiteral("qa.stronger"));
        stronger->setRole(Roles::Color::blue);
        // The stretch gives the text all the width that the symbol leaves, which it needs in order
        // to wrap properly.
        line->addWidget(stronger->wrapping()->selectable(), 1);
        rows->addLayout(line);
    }
    return card;
}
