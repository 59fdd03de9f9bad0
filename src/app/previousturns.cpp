/*
 * Turns the session's turns into a scrolling column of question and answer pairs. setTurns filters
 * and reverses the turns through listed, compares the result with what is on show, and rebuilds
 * the column only when the two differ. The rebuild relies on the stretch that the constructor puts
 * at the end of the column.
 */
#include "previousturns.h"

#include "focusring.h"
#include "fonts.h"
#include "lineslabel.h"
#include "plainlabel.h"
#include "textformat.h"

#include <QLabel>
#include <QVBoxLayout>

PreviousTurns::PreviousTurns(QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    // Must stay the last item: setTurns removes and inserts above it, and a short list is held at
    // the top.
    m_column->addStretch(1);
    setWidget(m_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(tr("Earlier questions"));
    FocusRing::attach(this);
}

QList<QATurn> PreviousTurns::listed(const QList<QATurn> &turns, const std::optional<QUuid> &current)
{
    QList<QATurn> result;
    for (auto it = turns.crbegin(); it != turns.crend(); ++it) {
        // Without a current turn nothing is left out. Turns 0, 1, 2 with 2 current give 1, 0.
        if (!current || it->id != *current)
            result.append(*it);
    }
    return result;
}

QString PreviousTurns::questionLine(const QATurn &turn)
{
    return QStringLiteral("Q") + cformat("%lld", static_cast<long long>(turn.index + 1))
        + QStringLiteral(". ") + turn.question;
}

void PreviousTurns::setTurns(const QList<QATurn> &turns, const std::optional<QUuid> &current)
{
    const QList<QATurn> next = listed(turns, current);
    // An unchanged list keeps its widgets. m_built lets the first call through even when the list
    // is empty and so equals m_listed.
    if (m_built && next == m_listed)
        return;
    m_built = true;
    m_listed = next;
    // Stops at one item, the stretch. takeAt gives up the layout item but leaves its widget alive,
    // so both are deleted.
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        delete item->widget();
        delete item;
    }
    QFont semibold = Fonts::caption();
    semibold.setWeight(QFont::DemiBold);
    int at = 0;
    for (const QATurn &turn : next) {
        auto *entry = new QWidget(m_content);
        entry->setObjectName(QStringLiteral("question.previous"));
        auto *lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        QLabel *question
            = PlainLabel::make(questionLine(turn), semibold, Roles::Color::primary, entry);
        question->setObjectName(QStringLiteral("question.previousQuestion"));
        lines->addWidget(question);
        auto *answer = new LinesLabel({}, 4, entry);
        answer->setObjectName(QStringLiteral("question.previousAnswer"));
        answer->setFont(Fonts::caption());
        answer->setFullText(turn.answer.isEmpty() ? QStringLiteral("—") : turn.answer);
        PlainLabel::setTextRole(answer, Roles::Color::secondary);
        lines->addWidget(answer);
        m_column->insertWidget(at++, entry);
    }
}
