#pragma once

#include <QLabel>

// A wrapping plain-text label cut to at most N lines, the last one ending in an ellipsis.
class LinesLabel : public QLabel
{
    Q_OBJECT

public:
    LinesLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    int maxLines() const { return m_maxLines; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as shown at a width: whole lines up to the limit, the last one elided.
    static QString fit(const QString &text, const QFont &font, int width, int maxLines);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The width the lines are broken at, inside the margins of a label this wide.
    int textWidth(int width) const;
    void refit();

    QString m_full;
    int m_maxLines;
};
