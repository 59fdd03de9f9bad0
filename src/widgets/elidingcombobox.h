#pragma once

#include <QComboBox>

// A combo box whose closed face cuts the chosen text short when it does not fit, keeping an
// item's tail whole (a mark such as "  ✓ in use", given in tailRole) or, without one, both
// ends of the text; the tooltip then holds the whole text.
class ElidingComboBox : public QComboBox
{
    Q_OBJECT

public:
    // The item data role holding the end of an item's text that is never cut.
    static constexpr int tailRole = Qt::UserRole + 100;

    explicit ElidingComboBox(QWidget *parent = nullptr);

    // The text cut to a width: the head elided before a tail kept whole, else the middle.
    static QString fit(
        const QString &text, const QString &tail, const QFontMetrics &metrics, int width);

    // The chosen text as the face shows it at the box's present size.
    QString shownText() const;

    // Room for every item's tail after a few letters of its head.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int textRoom() const;
    void refreshTip();
};
