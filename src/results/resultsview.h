#pragma once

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

private:
    void buildPlaceholder(const VivaSession &session);
    void buildCards(const VivaSession &session, const std::optional<VivaSession> &previous);
};
