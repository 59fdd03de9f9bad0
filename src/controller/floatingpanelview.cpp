/*
 * Lays out the panel's widgets in one column and redraws them from a single PanelState. The
 * constructor builds the fixed structure, and setState() derives the rest: clock text and colour,
 * meter level, and one text line that serves as either an interjection or a caption. Since that
 * line is shared, each branch of setState() has to undo the styling the other one left. The static
 * helpers hold the rules for the target and the caption and use no widget state.
 */
#include "floatingpanelview.h"

#include "camerapreview.h"
#include "levelmeter.h"
#include "recdot.h"
#include "vivasession.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FloatingPanelView::FloatingPanelView(QWidget *parent)
    : QWidget(parent)
    , m_preview(new CameraPreview(this))
    , m_dot(new RecDot(this))
    , m_clock(new QLabel(this))
    , m_meter(new LevelMeter(this))
    , m_line(new QLabel(this))
    , m_end(new QPushButton(this))
{
    // With the width fixed, long text wraps and makes the panel taller instead of wider.
    setFixedWidth(300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    m_preview->setFixedHeight(120);
    column->addWidget(m_preview);

    auto *row = new QHBoxLayout;
    row->addWidget(m_dot);
    // A fixed-width font keeps the clock from shifting sideways as its digits change.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(QFont::DemiBold);
    m_clock->setFont(mono);
    m_clock->setTextFormat(Qt::PlainText);
    row->addWidget(m_clock);
    row->addStretch(1);
    row->addWidget(m_meter);
    column->addLayout(row);

    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    column->addWidget(m_line);

    m_end->setText(tr("End presentation \u2192 Questions"));
    m_end->setIcon(QIcon::fromTheme(
        QStringLiteral("dialog-question"), QIcon(QStringLiteral(":/icons/question-bubble.svg"))));
    m_end->setDefault(true);
    m_end->setFocusPolicy(Qt::NoFocus);
    m_end->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_end);
    connect(m_end, &QPushButton::clicked, this, &FloatingPanelView::endPresentationClicked);

    // Gives the labels their idle content at once, so the view is complete before the first real
    // state arrives.
    setState({});
}

double FloatingPanelView::targetSeconds(const std::optional<double> &targetMinutes)
{
    // A target of 10 minutes gives 600 seconds; no target counts as 900.
    return targetMinutes ? *targetMinutes * 60.0 : 900.0;
}

QString FloatingPanelView::clockText(double elapsed, const std::optional<double> &targetMinutes)
{
    return formatClock(elapsed) + QStringLiteral(" / ") + formatClock(targetSeconds(targetMinutes));
}

bool FloatingPanelView::isOverTarget(double elapsed, const std::optional<double> &targetMinutes)
{
    // Strictly greater: at 900.0 of 900 seconds the student is still on time.
    return elapsed > targetSeconds(targetMinutes);
}

QString FloatingPanelView::captionText(
    const QString &volatileText, const std::optional<QString> &lastSegmentText)
{
    // The phrase being spoken wins over the last finished one. A last segment with empty text
    // still counts as present and leaves the line blank.
    if (!volatileText.isEmpty())
        return volatileText;
    if (lastSegmentText)
        return *lastSegmentText;
    return QStringLiteral("Listening\u2026");
}

void FloatingPanelView::setState(const PanelState &state)
{
    m_state = state;
    m_clock->setText(clockText(state.elapsed, state.targetMinutes));
    // Starts from the widget's own palette so that the red goes away once the clock is back under
    // the target.
    QPalette clockPalette = palette();
    if (isOverTarget(state.elapsed, state.targetMinutes))
        clockPalette.setColor(QPalette::WindowText, Qt::red);
    m_clock->setPalette(clockPalette);
    m_meter->setLevel(state.level);

    if (state.interjection) {
        m_line->setText(*state.interjection);
        // Lifts the two-line limit set by the caption branch, so a long interjection is shown in
        // full.
        m_line->setMaximumHeight(QWIDGETSIZE_MAX);
        m_line->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(255, 149, 0, 64); border-radius: 6px; padding: 6px; }"));
        m_line->setPalette(palette());
        // Back from the smaller caption font.
        m_line->setFont(font());
    } else {
        m_line->setText(captionText(state.volatileText, state.lastSegmentText));
        // Removes the orange box of an earlier interjection.
        m_line->setStyleSheet({});
        QFont caption = font();
        // A 10 point font becomes 8.5 points.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_line->setFont(caption);
        QPalette secondary = palette();
        secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        m_line->setPalette(secondary);
        // Room for two lines and 2 pixels more: a line spacing of 14 gives 30.
        m_line->setMaximumHeight(QFontMetrics(caption).lineSpacing() * 2 + 2);
    }
}
