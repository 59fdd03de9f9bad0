#pragma once

#include "vivasession.h"

#include <QWidget>

#include <optional>

// The questions-and-answers tab: one card per examiner question with the student's answer, its
// timing and, once the session is marked, the examiner's review of that answer. Read-only.
class QAReview : public QWidget
{
    Q_OBJECT

public:
    explicit QAReview(const VivaSession &session, QWidget *parent = nullptr);

    // The first review in the scorecard's list for the turn (question_index is 1-based).
    static std::optional<QuestionReview> reviewFor(const VivaSession &session, const QATurn &turn);
    // "follow_up" -> "follow up" (the chip capitalises it).
    static QString kindText(const QString &kind);
    // The criterion's name in the session's own rubric (the built-in one when it has none).
    static QString criterionText(const VivaSession &session, const QString &criterion);
    static QString qualityText(qint64 quality); // "7/10"
    static QString answerTime(const QATurn &turn); // "Answered in 45 s"
    static QString answerText(const QATurn &turn); // "(no answer recorded)" when empty
    static QString numberText(const QATurn &turn); // "Q1" for the first turn
    static QString emptyText(); // for a session without questions

private:
    QWidget *card(const VivaSession &session, const QATurn &turn);
};
