#pragma once

#include "vivasession.h"

#include <QWidget>

class ElidedLabel;
class QLabel;

// One stored session in the sidebar: its title over its creation time, and at the end its mark
// in a small badge, "—" when it failed, "…" while it is unmarked.
class SessionRow : public QWidget
{
    Q_OBJECT

public:
    explicit SessionRow(const VivaSession &session, QWidget *parent = nullptr);

    void setSession(const VivaSession &session);

    // The creation time as the row shows it: short date and time in the user's locale.
    static QString dateText(const QDateTime &createdAt);
    // The trailer's text when the session has no mark.
    static QString unmarkedText(VivaPhase phase);
    // What a screen reader says for the row: "Final rehearsal, 1 Mar 2026, 13:50, mark 72".
    static QString spokenText(const VivaSession &session);

protected:
    void changeEvent(QEvent *event) override;

private:
    void setTrailer(QWidget *trailer);
    void recolour();

    ElidedLabel *m_title;
    QLabel *m_date;
    QWidget *m_trailer = nullptr;
};
