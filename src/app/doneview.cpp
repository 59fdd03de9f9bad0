/*
 * Builds the result page from the controller's session and replaces it whole whenever
 * sessionChanged arrives. rebuild() puts a fresh content widget into the outer column, fills it
 * only when the session has a scorecard, and ends with fitTexts(). The centred labels carry a
 * property by which fitTexts() finds them again, so a resize can set their widths anew without a
 * list of pointers to labels that the next rebuild deletes.
 */
#include "doneview.h"

#include "fonts.h"
#include "markbadge.h"
#include "plainlabel.h"
#include "vivacontroller.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int textWidth = 640;
constexpr int outerMargin = 40;

// The width a centred label's text needs, at most textWidth and at most `room`.
void fitWidth(QLabel *label, int room)
{
    // Measured as one line, so a longer text gets the limit and has to wrap. With 500 pixels of
    // room, a text 96 wide gets 100 and one 900 wide gets 500.
    const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 4;
    label->setFixedWidth(std::max(1, std::min({ textWidth, needed, room })));
}

// Centred in a row of its own: placed by alignment alone, the column would size its height
// for the full width and cut the wrapped text.
void addCentred(QVBoxLayout *column, QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter);
    label->setProperty("kestova.centred", true);
    fitWidth(label, textWidth);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(label);
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace

DoneView::DoneView(VivaController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("done"));
    m_column->setContentsMargins(outerMargin, outerMargin, outerMargin, outerMargin);
    connect(m_controller, &VivaController::sessionChanged, this, &DoneView::rebuild);
    // The signal reports later changes only, so a session that is already there is drawn now.
    rebuild();
}

void DoneView::rebuild()
{
    // Later, not now: the old content may hold the button whose click brought us here.
    if (m_content) {
        // Deletion waits for the event loop; without hiding, the old content would share the
        // column with the new until then.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_column->addWidget(m_content);
    const std::optional<VivaSession> &session = m_controller->session();
    // The page stays blank here. The new content has no layout yet, which is why fitTexts() checks
    // for one before reading its margins.
    if (!session || !session->scorecard)
        return;
    const Scorecard &card = *session->scorecard;
    auto *column = new QVBoxLayout(m_content);
    column->setSpacing(18);
    column->addStretch(1);
    auto *badge = new MarkBadge(card.weightedMark, true, m_content);
    badge->setObjectName(QStringLiteral("done.mark"));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel *band = PlainLabel::make(
        bandFor(card.weightedMark), Fonts::title2(), Roles::Color::primary, m_content);
    band->setObjectName(QStringLiteral("done.band"));
    addCentred(column, band);
    QLabel *comment
        = PlainLabel::make(card.overall_comment, Fonts::body(), Roles::Color::secondary, m_content);
    comment->setObjectName(QStringLiteral("done.comment"));
    addCentred(column, comment);
    if (session->comparison) {
        QLabel *trend = PlainLabel::make(
            session->comparison->trend_summary, Fonts::body(), Roles::Color::primary, m_content);
        trend->setObjectName(QStringLiteral("done.trend"));
        addCentred(column, trend);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *open = new QPushButton(tr("Open full results"), m_content);
    open->setObjectName(QStringLiteral("done.openResults"));
    open->setDefault(true);
    // Copied, because the button may be clicked after the controller's session has changed or
    // gone.
    const QUuid id = session->id;
    connect(open, &QPushButton::clicked, this, [this, id] { Q_EMIT openSessionRequested(id); });
    buttons->addWidget(open);
    auto *again = new QPushButton(tr("New viva"), m_content);
    again->setObjectName(QStringLiteral("done.newViva"));
    connect(again, &QPushButton::clicked, this, [this] { m_controller->reset(); });
    buttons->addWidget(again);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    fitTexts();
}

void DoneView::fitTexts()
{
    // Narrower than textWidth on a narrow window, so the text wraps inside the page.
    if (!m_content || !m_content->layout())
        return;
    const QMargins inner = m_content->layout()->contentsMargins();
    // A page 600 wide whose content layout has side margins of 9 leaves 600 - 80 - 18 = 502 for a
    // label.
    const int room = width() - 2 * outerMargin - inner.left() - inner.right();
    // Too narrow to hold any text: the labels keep the widths they had.
    if (room <= 0)
        return;
    for (QLabel *label : m_content->findChildren<QLabel *>()) {
        if (label->property("kestova.centred").toBool())
            fitWidth(label, room);
    }
}

void DoneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTexts();
}
