/*
 * Lays out the panel's content and redraws it from one PanelState at a time. setState() keeps the
 * state it was given and derives the clock, its colour, the meter level and the line of words from
 * it through the static helpers. A font change recomputes the line's slot height and applies the
 * kept state again. A click on the button leaves as endPresentationClicked().
 */
#include "floatingpanelview.h"

#include "camerapreview.h"
#include "fonts.h"
#include "icons.h"
#include "levelmeter.h"
#include "lineslabel.h"
#include "palette.h"
#include "plainlabel.h"
#include "recdot.h"
#include "vivasession.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 300;
constexpr int previewHeight = 120;
// Serves as the wash's padding and corner radius, and is counted twice in lineSlotHeight(), so the
// three stay in step.
constexpr int interjectionPadding = 6;
// lineSlotHeight() measures a sample of two lines; a different count here needs a different sample
// there.
constexpr int captionLines = 2;

// The line under the clock: the latest words, or the examiner's interjection on an orange wash.
class PanelLine : public LinesLabel
{
public:
    explicit PanelLine(QWidget *parent)
        : LinesLabel({}, captionLines, parent)
    {
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    // The padding keeps the words off the edge of the wash and goes back to 0 for plain captions.
    void setWashed(bool washed)
    {
        m_washed = washed;
        const int pad = washed ? interjectionPadding : 0;
        setContentsMargins(pad, pad, pad, pad);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (m_washed) {
            // Behind the lines shown, not the whole slot: a short interjection gets a short wash.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // heightForWidth() follows the text, and qMin() keeps the wash inside the fixed slot.
            path.addRoundedRect(QRectF(0, 0, width(), qMin(height(), heightForWidth(width()))),
                interjectionPadding, interjectionPadding);
            painter.fillPath(
                path, Roles::withAlpha(Roles::color(Roles::Color::orange, palette()), 0.25));
        }
        // Drawn last so that the words lie on top of the wash.
        LinesLabel::paintEvent(event);
    }

private:
    bool m_washed = false;
};

// Fixed-width digits keep the clock from shifting as it counts; the size follows the body font.
QFont clockFont()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Fonts::body().pointSizeF());
    mono.setWeight(QFont::DemiBold);
    return mono;
}

} // namespace

FloatingPanelView::FloatingPanelView(QWidget *parent)
    : QWidget(parent)
    , m_preview(new CameraPreview(this))
    , m_dot(new RecDot(this))
    , m_clock(new QLabel(this))
    , m_meter(new LevelMeter(this))
    , m_line(new PanelLine(this))
    , m_end(new QPushButton(this))
{
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    // The side margins take 20 of the 300, leaving the 280 that m_line is given below as
    // panelWidth - 20. Change both together.
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    m_preview->setObjectName(QStringLiteral("panel.preview"));
    m_preview->setFixedHeight(previewHeight);
    column->addWidget(m_preview);

    auto *row = new QHBoxLayout;
    row->addWidget(m_dot);
    m_clock->setObjectName(QStringLiteral("panel.clock"));
    m_clock->setFont(clockFont());
    m_clock->setTextFormat(Qt::PlainText);
    row->addWidget(m_clock);
    row->addStretch(1);
    row->addWidget(m_meter);
    column->addLayout(row);

    m_line->setObjectName(QStringLiteral("panel.line"));
    // Known before the panel first shows, so the lines are cut to the width they will have.
    m_line->setFixedWidth(panelWidth - 20);
    column->addWidget(m_line);

    m_end->setObjectName(QStringLiteral("panel.end"));
    m_end->setText(tr("End presentation \u2192 Questions"));
    m_end->setIcon(Icons::symbol(QIcon(QStringLiteral(":/icons/question-bubble.svg"))));
    m_end->setDefault(true);
    // A click on the button must not move keyboard focus to it.
    m_end->setFocusPolicy(Qt::NoFocus);
    m_end->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_end);
    connect(m_end, &QPushButton::clicked, this, &FloatingPanelView::endPresentationClicked);

    // The slot gets its height before the default state fills it, so the view starts complete: no
    // elapsed time, the 900 second target and the "Listening" text.
    fitLine();
    setState({});
}

// In seconds: 12.5 minutes gives 750, and no target counts as 15 minutes.
double FloatingPanelView::targetSeconds(const std::optional<double> &targetMinutes)
{
    return targetMinutes ? *targetMinutes * 60.0 : 900.0;
}

QString FloatingPanelView::clockText(double elapsed, const std::optional<double> &targetMinutes)
{
    return formatClock(elapsed) + QStringLiteral(" / ") + formatClock(targetSeconds(targetMinutes));
}

// Strictly greater, so the clock turns red only after the target: at exactly 900 of 900 seconds it
// is not over.
bool FloatingPanelView::isOverTarget(double elapsed, const std::optional<double> &targetMinutes)
{
    return elapsed > targetSeconds(targetMinutes);
}

// Unfinished words win over the last finished segment, and "Listening" appears only when there is
// neither. A last segment that exists but is empty gives an empty line.
QString FloatingPanelView::captionText(
    const QString &volatileText, const std::optional<QString> &lastSegmentText)
{
    if (!volatileText.isEmpty())
        return volatileText;
    if (lastSegmentText)
        return *lastSegmentText;
    return QStringLiteral("Listening\u2026");
}

int FloatingPanelView::lineSlotHeight(const QFont &caption, const QFont &interjection)
{
    // Room for either text at its longest: two lines of the caption, or two padded lines of
    // the interjection. The slot never changes height, so the panel never does.
    const auto linesHeight = [](const QFont &font) {
        // X and g reach above and below the baseline, and the explicit break forces two lines
        // whatever the width. If the caption pair measured 30 and the interjection pair 32, the
        // slot would be max(30, 32 + 12) = 44.
        const QString two = QStringLiteral("Xg\nXg");
        return QFontMetrics(font)
            .boundingRect(QRect(0, 0, panelWidth, 1000), Qt::AlignLeft | Qt::AlignTop, two)
            .height();
    };
    return qMax(linesHeight(caption), linesHeight(interjection) + 2 * interjectionPadding);
}

void FloatingPanelView::fitLine()
{
    m_line->setFixedHeight(lineSlotHeight(Fonts::caption(), Fonts::callout()));
}

// Safe to call repeatedly with the same state; everything shown is set afresh from the argument,
// so nothing lingers from an earlier interjection.
void FloatingPanelView::setState(const PanelState &state)
{
    // Kept so that changeEvent() can apply it again.
    m_state = state;
    m_clock->setText(clockText(state.elapsed, state.targetMinutes));
    PlainLabel::setTextRole(m_clock,
        isOverTarget(state.elapsed, state.targetMinutes) ? Roles::Color::red
                                                         : Roles::Color::primary);
    m_meter->setLevel(state.level);

    // The cast holds because the constructor makes m_line a PanelLine; the member has the base
    // type since PanelLine is local to this file.
    auto *line = static_cast<PanelLine *>(m_line);
    const bool interjecting = state.interjection.has_value();
    const QFont font = interjecting ? Fonts::callout() : Fonts::caption();
    // Frequent updates with an unchanged font skip the font change and the layout work it causes.
    if (m_line->font() != font)
        m_line->setFont(font);
    line->setWashed(interjecting);
    PlainLabel::setTextRole(m_line, interjecting ? Roles::Color::primary : Roles::Color::secondary);
    const QString text = interjecting ? *state.interjection
                                      : captionText(state.volatileText, state.lastSegmentText);
    // Set after the font and the padding, which decide how much fits, and before the tooltip test,
    // which compares the text shown with the full text.
    line->setFullText(text);
    // The whole text where the lines cut it short.
    line->setToolTip(line->text() == text ? QString() : text);
}

// Setting the children's fonts sends the change events to them, not to this widget, so this does
// not call itself again.
void FloatingPanelView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_clock->setFont(clockFont());
        fitLine();
        setState(m_state);
    }
}
