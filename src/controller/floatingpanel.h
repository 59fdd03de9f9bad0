#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

class FloatingPanelView;

// The small always-on-top window shown while the student presents. Created once; hiding it
// (or its close box) keeps it, with the place the student dragged it to.
class FloatingPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FloatingPanel(QWidget *parent = nullptr);

    FloatingPanelView *view() const { return m_view; }

    // Brings the panel up without taking the keyboard focus from the presentation.
    void showPanel();
    void hidePanel();

    // The top-left corner that puts the panel near the bottom right of the available area.
    static QPoint initialPosition(const QRect &available, const QSize &panel);

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void makeSticky();

    FloatingPanelView *m_view;
    std::optional<QPoint> m_dragOffset;
};
