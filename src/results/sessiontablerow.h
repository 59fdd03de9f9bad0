#pragma once

#include "vivasession.h"

#include <QAbstractButton>

// One marked session in the dashboard's table: title, date, question count, mark and a
// chevron on one line; the whole row is the button.
class SessionTableRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SessionTableRow(const VivaSession &session, QWidget *parent = nullptr);

    QUuid sessionId() const { return m_id; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QUuid m_id;
    bool m_hovered = false;
};
