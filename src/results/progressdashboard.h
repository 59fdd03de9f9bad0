#pragma once

#include "rubric.h"
#include "vivasession.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QScrollArea;
class QStackedWidget;
class SessionStore;

// Every marked session over time: summary tiles, the overall mark, one card per criterion of
// the given rubric, the lenses, delivery trends, what to improve, and a table whose rows ask
// for their session to be selected. Rebuilt whenever the store's list of marked sessions
// changes; an empty state until a session is marked.
class ProgressDashboard : public QWidget
{
    Q_OBJECT

public:
    ProgressDashboard(const Rubric &activeRubric, SessionStore *store, QWidget *parent = nullptr);

    // The marked sessions shown, oldest first.
    QList<VivaSession> graded() const { return m_graded; }
    bool isEmptyState() const;

Q_SIGNALS:
    void selectRequested(const QUuid &id);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh(bool force);
    QWidget *buildEmptyState();
    QWidget *buildPage();
    QWidget *buildSummaryRow();
    QWidget *buildSessionTable();

    Rubric m_rubric;
    SessionStore *m_store;
    QList<VivaSession> m_graded;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QScrollArea *m_scroll;
};
