/*
 * Draws a row of ten small bars, lit from the left according to a level that setLevel() stores and
 * the next repaint reads back.
 */
#include "levelmeter.h"

#include "palette.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int barCount = 10;
constexpr int barWidth = 4;
constexpr int barHeight = 14;
constexpr int spacing = 2;
} // namespace

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setToolTip(tr("Microphone level"));
    setAccessibleName(tr("Microphone level"));
    setFixedSize(sizeHint());
}

void LevelMeter::setLevel(float level)
{
    if (level == m_level)
        return;
    m_level = level;
    update();
}

bool LevelMeter::isLit(int bar, float level)
{
    // The comparison is strict: level 0 lights nothing, and 0.35 lights bars 0 to 3, since it is
    // above 0.3 but not above 0.4.
    return level > float(bar) / 10.0f;
}

QColor LevelMeter::barColor(int bar, bool lit, const QPalette &palette)
{
    if (!lit) {
        QColor faint = palette.color(QPalette::PlaceholderText);
        faint.setAlphaF(0.25f);
        return faint;
    }
    return Roles::color(bar < 8 ? Roles::Color::green : Roles::Color::orange, palette);
}

QSize LevelMeter::sizeHint() const
{
    // Gaps lie only between bars, so the width is 10 * 4 + 9 * 2 = 58.
    return { barCount * barWidth + (barCount - 1) * spacing, barHeight };
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int top = (height() - barHeight) / 2;
    for (int i = 0; i < barCount; ++i) {
        painter.setBrush(barColor(i, isLit(i, m_level), palette()));
        painter.drawRoundedRect(QRectF(i * (barWidth + spacing), top, barWidth, barHeight), 1, 1);
    }
}
