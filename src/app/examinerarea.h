#pragma once

#include "vivasession.h"

#include <QWidget>

#include <optional>

class Card;
class Chip;
class QLabel;
class QStackedLayout;
class RubricLibrary;
class SymbolLabel;

// The examiner's part of the question screen: while the examiner thinks, a spinner with the
// status line (and the closing words of a viva that ends, never shown as a question); otherwise
// the open question on its card, with its kind, its criterion and a speaker while it is read,
// and a line saying so when it could not be read aloud.
class ExaminerArea : public QWidget
{
    Q_OBJECT

public:
    struct State
    {
        bool thinking = false;
        QString statusLine;
        std::optional<QATurn> turn;
        bool speaking = false;
        // Why the question could not be read aloud; empty when it could.
        QString speechFailure;

        bool operator==(const State &) const = default;
    };

    explicit ExaminerArea(RubricLibrary *rubrics, QWidget *parent = nullptr);

    void setState(const State &state);

    // The examiner's closing words: an empty question, or the kind "closing".
    static bool isClosing(const QATurn &turn);
    // "follow_up" -> "follow up" (the chip capitalises it).
    static QString kindText(const QString &kind);
    // The line under a question that could not be read aloud.
    static QString speechFailureText();

    // Never shorter than the shown page needs at its width: a squeezed card would cut the
    // question.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    State m_state;
    RubricLibrary *m_rubrics;
    QStackedLayout *m_pages;
    Card *m_thinking;
    QLabel *m_closing;
    QLabel *m_status;
    Card *m_card;
    Chip *m_kind;
    Chip *m_criterion;
    SymbolLabel *m_speaking;
    QLabel *m_reaction;
    QLabel *m_question;
    QWidget *m_unspoken;
    QWidget *m_empty;
};
