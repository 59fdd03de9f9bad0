#pragma once

#include <QColor>
#include <QWidget>

// Ten bars showing the microphone level (0 to 1).
class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget *parent = nullptr);

    float level() const { return m_level; }
    void setLevel(float level);

    // Bar i is lit when the level is above i / 10.
    static bool isLit(int bar, float level);
    // Lit bars are green, the top two orange; unlit bars a faint grey.
    static QColor barColor(int bar, bool lit, const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_level = 0;
};
