/*
 * Shows one of three stacked pages: the spinner with its status, the question card, or nothing.
 * The constructor builds them all once with empty texts; setState() then only picks the page and
 * refills its labels. A closing turn goes to the spinner page, not to the card. The height needed
 * depends on the current page and on the width, so each setState() and each change of width calls
 * updateGeometry(), which makes the parent layout ask heightForWidth() and minimumSizeHint()
 * again.
 */
#include "examinerarea.h"

#include "card.h"
#include "chip.h"
#include "fonts.h"
#include "icons.h"
#include "plainlabel.h"
#include "rubriclibrary.h"
#include "spinner.h"
#include "symbollabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

ExaminerArea::ExaminerArea(RubricLibrary *rubrics, QWidget *parent)
    : QWidget(parent)
    , m_rubrics(rubrics)
    , m_pages(new QStackedLayout(this))
    , m_thinking(new Card(this))
    , m_card(new Card(this))
    , m_empty(new QWidget(this))
{
    m_thinking->setObjectName(QStringLiteral("question.thinking"));
    m_thinking->setRadius(16);
    // Half of the faint fill: the fill is itself a faint wash, so its own alpha is halved.
    m_thinking->setTintRole(Roles::Color::faintFill, 0.5);
    m_thinking->setMinimumHeight(160);
    m_thinking->setContentsMargins(0, 0, 0, 0);
    auto *thinkingRow = new QHBoxLayout(m_thinking);
    thinkingRow->setContentsMargins(24, 24, 24, 24);
    thinkingRow->setSpacing(12);
    thinkingRow->addWidget(new Spinner(m_thinking, 24), 0, Qt::AlignVCenter);
    auto *thinkingText = new QVBoxLayout;
    // The closing words and the status keep together, centred beside the spinner.
    thinkingText->addStretch(1);
    m_closing = PlainLabel::make({}, Fonts::body(), Roles::Color::primary, m_thinking);
    m_closing->setObjectName(QStringLiteral("question.closing"));
    thinkingText->addWidget(m_closing);
    m_status = PlainLabel::make({}, Fonts::title3(), Roles::Color::secondary, m_thinking);
    m_status->setObjectName(QStringLiteral("question.thinkingStatus"));
    thinkingText->addWidget(m_status);
    thinkingText->addStretch(1);
    thinkingRow->addLayout(thinkingText, 1);
    m_pages->addWidget(m_thinking);

    m_card->setObjectName(QStringLiteral("question.card"));
    m_card->setRadius(16);
    m_card->setTintRole(Roles::Color::accent, 0.08);
    m_card->setContentsMargins(0, 0, 0, 0);
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(24, 24, 24, 24);
    card->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *person = new QLabel(m_card);
    person->setPixmap(Icons::get(QStringLiteral("avatar-default"), QStringLiteral("user-info"))
                          .pixmap(style()->pixelMetric(QStyle::PM_LargeIconSize)));
    header->addWidget(person);
    m_kind = new Chip({}, m_card);
    m_kind->setObjectName(QStringLiteral("question.kind"));
    header->addWidget(m_kind);
    m_criterion = new Chip({}, m_card);
    m_criterion->setObjectName(QStringLiteral("question.criterion"));
    header->addWidget(m_criterion);
    header->addStretch(1);
    m_speaking = new SymbolLabel(Icons::get(QStringLiteral("audio-volume-high-symbolic"),
                                     QStringLiteral("audio-volume-high")),
        style()->pixelMetric(QStyle::PM_SmallIconSize), Roles::Color::secondary, m_card);
    m_speaking->setObjectName(QStringLiteral("question.speaking"));
    header->addWidget(m_speaking);
    card->addLayout(header);
    m_reaction = PlainLabel::make({}, Fonts::body(), Roles::Color::secondary, m_card);
    m_reaction->setObjectName(QStringLiteral("question.reaction"));
    m_reaction->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(m_reaction);
    // The question's size follows the body font instead of being fixed: a 10 point body gives a 17
    // point question.
    m_question
        = PlainLabel::make({}, Fonts::sized(Fonts::body().pointSizeF() * 1.7, QFont::DemiBold),
            Roles::Color::primary, m_card);
    m_question->setObjectName(QStringLiteral("question.text"));
    m_question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(m_question);
    // A widget of its own, not a bare row in the card, so that setState() can show or hide the
    // icon and the text together and give both one tooltip.
    m_unspoken = new QWidget(m_card);
    m_unspoken->setObjectName(QStringLiteral("question.unspoken"));
    auto *unspoken = new QHBoxLayout(m_unspoken);
    unspoken->setContentsMargins(0, 0, 0, 0);
    // The icon is as tall as one line of the text beside it and sits at the top, so it stays level
    // with the first line when the text wraps.
    unspoken->addWidget(
        new SymbolLabel(Icons::get(QStringLiteral("audio-volume-muted-symbolic"),
                            QStringLiteral("audio-volume-muted")),
            QFontMetrics(Fonts::callout()).height(), Roles::Color::orange, m_unspoken),
        0, Qt::AlignTop);
    QLabel *unspokenText
        = PlainLabel::make(speechFailureText(), Fonts::callout(), Roles::Color::orange, m_unspoken);
    unspokenText->setObjectName(QStringLiteral("question.unspokenText"));
    unspoken->addWidget(unspokenText, 1);
    card->addWidget(m_unspoken);
    // The stack is as tall as its tallest page: the card's items stay at its top.
    card->addStretch(1);
    m_pages->addWidget(m_card);
    m_pages->addWidget(m_empty);
    // The default state has no turn and is not thinking, so the blank page is the current one
    // until the first real state arrives.
    setState({});
}

// Asks the current page alone, not the whole stack, so a long question shown earlier does not keep
// the area tall while the spinner is up. If the page needs 310 at this width and its minimum is
// 160, the answer is 310; if it needs only 120, the minimum of 160 wins.
int ExaminerArea::heightForWidth(int width) const
{
    const QWidget *page = m_pages->currentWidget();
    if (!page)
        return 0;
    const int needed
        = page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
    return qMax(needed, page->minimumSizeHint().height());
}

QSize ExaminerArea::minimumSizeHint() const
{
    // Uses the width the area has now, so this hint goes stale with each change of width until
    // resizeEvent() announces it.
    return { QWidget::minimumSizeHint().width(), heightForWidth(width()) };
}

void ExaminerArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height needed follows from the width, so a change of height alone asks for no new layout
    // pass.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

bool ExaminerArea::isClosing(const QATurn &turn)
{
    // Trimmed first, so a question made only of spaces or line breaks counts as closing too. The
    // kind must match exactly, in lower case.
    return turn.kind == QLatin1String("closing") || turn.question.trimmed().isEmpty();
}

QString ExaminerArea::speechFailureText()
{
    return tr("The examiner's voice failed, so this question was not read aloud: read it above, "
              "or press Repeat question to hear it.");
}

QString ExaminerArea::kindText(const QString &kind)
{
    // replace() works in place, so it needs a copy of the const argument.
    QString text = kind;
    return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

void ExaminerArea::setState(const State &state)
{
    m_state = state;
    // The turn is tested before it is dereferenced; below, "closing" also stands for "there is a
    // turn".
    const bool closing = state.turn && isClosing(*state.turn);
    // Thinking wins over an open turn: an ordinary question that is still set while the examiner
    // thinks is not shown, and its reaction is not taken for closing words.
    if (state.thinking || closing) {
        m_pages->setCurrentWidget(m_thinking);
        const QString words = closing ? state.turn->reaction : QString();
        m_closing->setText(words);
        // Hidden when empty, so that it takes no space and the status line alone is centred beside
        // the spinner.
        m_closing->setVisible(!words.isEmpty());
        m_status->setText(state.statusLine);
        updateGeometry();
        return;
    }
    if (!state.turn) {
        m_pages->setCurrentWidget(m_empty);
        updateGeometry();
        return;
    }
    const QATurn &turn = *state.turn;
    m_pages->setCurrentWidget(m_card);
    m_kind->setText(Chip::capitalised(kindText(turn.kind)));
    // The name is looked up in the rubric that is active at this moment; a later change of rubric
    // shows only at the next setState().
    m_criterion->setText(Chip::capitalised(m_rubrics->active().name(turn.criterion)));
    m_speaking->setVisible(state.speaking);
    m_reaction->setText(turn.reaction);
    m_reaction->setVisible(!turn.reaction.isEmpty());
    m_question->setText(turn.question);
    // The card shows the fixed sentence; the reason itself appears only in the tooltip, which is
    // cleared again when there is no failure.
    m_unspoken->setVisible(!state.speechFailure.isEmpty());
    m_unspoken->setToolTip(
        state.speechFailure.isEmpty() ? QString() : tr("Speech output: ") + state.speechFailure);
    updateGeometry();
}
