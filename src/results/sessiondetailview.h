#pragma once

#include "sessionreport.h"
#include "vivasession.h"
#include "vivastage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SessionStore;
class VivaController;

// One stored session: the header with the mark, the facts and the actions on the session, and
// the tabs below it. The session is a value handed in; the screen never changes it.
class SessionDetailView : public QWidget
{
    Q_OBJECT

public:
    // What the header's two session buttons offer for a session at a controller stage.
    struct Actions
    {
        bool resumeShown = false;
        bool resumeEnabled = false;
        bool retryShown = false;
        bool retryEnabled = false;
        QString retryLabel;
        QString retryTooltip; // why it is disabled; empty while enabled
        bool operator==(const Actions &) const = default;
    };
    static Actions actionsFor(const VivaSession &session, const VivaStage &stage);

    static const QStringList tabs; // "results", "qa", "replay", "notes"
    // The tab a newly built screen starts at: "replay" when started with "--replay".
    static QString firstTab(const QStringList &arguments = QCoreApplication::arguments());

    // firstTab: "results", "qa", "replay" or "notes"; anything else shows the results.
    SessionDetailView(const VivaSession &session, SessionStore *store, VivaController *controller,
        const QString &firstTab, QWidget *parent = nullptr);

    // A newer copy of the same session keeps the chosen tab; another session starts again at
    // the first tab.
    void setSession(const VivaSession &newer);
    QUuid sessionId() const { return m_session.id; }
    const VivaSession &session() const { return m_session; }
    QString currentTab() const { return m_tab; }
    void selectTab(const QString &tab);

    // The header's info line: "<date, time> · presentation mm:ss · N questions · model".
    static QString infoLine(const VivaSession &session, const QLocale &locale);
    // A tab's title as plain text ("Questions & answers"), without the button's mnemonic
    // escape.
    static QString tabTitle(const QString &tab);
    // What follows the change of the mark in the header: " vs previous".
    static QString deltaSuffix();

    // "Export report…" (the header's button) and "Print report…" (Ctrl+P while the screen has
    // the focus): the session as a PDF to share. Both ask through the dialog seam.
    void exportReport();
    void printReport();
    QAction *printAction() const { return m_print; }

Q_SIGNALS:
    void resumeRequested(const VivaSession &session);

private:
    void rebuildSummary();
    void rebuildPages();
    void updateActions();
    void storeChanged();
    void retryMarking();
    void reveal();
    SessionReport report() const;

    VivaSession m_session;
    QPointer<SessionStore> m_store;
    QPointer<VivaController> m_controller;
    const QString m_firstTab;
    QString m_tab;
    std::optional<VivaSession> m_previous;

    QHBoxLayout *m_header = nullptr;
    QWidget *m_summary = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_retry = nullptr;
    QToolButton *m_reveal = nullptr;
    QPushButton *m_export = nullptr;
    QAction *m_print = nullptr;
    QButtonGroup *m_tabGroup = nullptr;
    QStackedWidget *m_pages = nullptr;
};
