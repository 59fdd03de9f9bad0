#pragma once

#include "palette.h"
#include "vivasession.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

// The results tab: a "Not marked yet" placeholder, or the marking as a scrolling column of
// cards against the session's own rubric, compared with the previous marked session.
class ResultsView : public QWidget
{
    Q_OBJECT

public:
    ResultsView(const VivaSession &session, const std::optional<VivaSession> &previous,
        QWidget *parent = nullptr);

    // "Rubric (M) — weighted mark 64.0".
    static QString rubricTitle(const Rubric &rubric, double weightedMark);
    // Under "Not marked yet": the way on that the session's header offers.
    static QString placeholderHint(const VivaSession &session);

    // The titles of the cards around the rubric, as the screen shows them.
    enum class Card {
        summary,
        lenses,
        actions,
        strengths,
        weaknesses,
        claims,
        contradictions,
        outcomes
    };
    static QString cardTitle(Card card);
    static QString placeholderTitle(); // "Not marked yet"
    // The pass/fail gate: "<name> (pass/fail gate)", its status with spaces for underscores,
    // green when confirmed and orange otherwise.
    static QString gateTitle(const RubricCriterion &gate);
    static QString gateStatusText(const EthicsGate &status);
    static Roles::Color gateRole(const EthicsGate &status);
    static QString actionNumber(qsizetype index); // "1." for the first top action
    static QString claimText(const Contradiction &contradiction); // "You said: <claim>"

private:
    void buildPlaceholder(const VivaSession &session);
    void buildCards(const VivaSession &session, const std::optional<VivaSession> &previous);
};
