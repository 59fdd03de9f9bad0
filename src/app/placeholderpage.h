#pragma once

#include <QWidget>

// A detail page that shows one dimmed line in its middle: the name of a screen not available in
// this build, or "Session not found".
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    PlaceholderPage(const QString &text, const QString &objectName, QWidget *parent = nullptr);

    QString text() const { return m_text; }

private:
    QString m_text;
};
