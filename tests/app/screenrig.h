#pragma once

#include "controllerrig.h"
#include "dialogs.h"
#include "fixturesessions.h"
#include "mainwindow.h"
#include "resultsessions.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "sidebaritem.h"

#include <QTabWidget>
#include <QtTest>

#include <memory>

// The main window on a controller rig, with every screen of the program one name away:
// "setup", "presenting", "thinking", "answering", "marking", "done" (the live viva through its
// own steps), "progress", "rubric", "session <tab>" (the newest, marked session on its
// results, qa, replay or notes tab), "unmarked session", "settings <tab>" (examiner, viva,
// speech, knowledge),
// "shortcuts", "help" and "about". Confirmations are answered "no".
struct ScreenRig
{
    ScreenRig()
    {
        Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Answer {}; });
    }
    ~ScreenRig() { Dialogs::setResponder({}); }

    // Three marked sessions and one whose questions were interrupted, in the store.
    bool storeSessions()
    {
        QList<VivaSession> series = ResultSessions::markedSeries(3);
        series.append(ResultSessions::unmarked(VivaPhase::questioning, true, true));
        for (const VivaSession &session : series) {
            if (!FixtureSessions::write(rig.root.dataRoot(), session))
                return false;
        }
        rig.store->reload();
        return true;
    }

    // The window shown and appeared; resized when `size` is given.
    std::unique_ptr<MainWindow> openWindow(const QSize &size = QSize(1100, 720))
    {
        auto window = std::make_unique<MainWindow>(
            rig.store.get(), rig.settings.get(), rig.kb.get(), rig.controller.get(), nullptr);
        window->setArguments({ "kestova" });
        QSignalSpy appeared(window.get(), &MainWindow::appeared);
        if (size.isValid())
            window->resize(size);
        window->show();
        window->activateWindow();
        if (!appeared.wait(5000))
            qWarning("the main window did not finish appearing");
        return window;
    }

    // Brings the named screen up and returns the window that shows it (null when it failed).
    QWidget *show(MainWindow &window, const QString &screen)
    {
        QWidget *shown = &window;
        const QList<VivaSession> sessions = rig.store->sessions();
        if (screen == "progress") {
            window.select(SidebarItem::progress());
        } else if (screen == "rubric") {
            window.select(SidebarItem::rubric());
        } else if (screen.startsWith("session") || screen == "unmarked session") {
            const bool marked = screen != "unmarked session";
            for (const VivaSession &session : sessions) {
                if (session.scorecard.has_value() == marked) {
                    window.select(SidebarItem::session(session.id));
                    break;
                }
            }
            auto *detail = qobject_cast<SessionDetailView *>(window.detailPage());
            if (!detail)
                return nullptr;
            if (marked)
                detail->selectTab(screen.section(' ', 1));
        } else if (screen.startsWith("settings")) {
            window.showSettings();
            shown = window.settingsWindow();
            // The tab whose title begins with the word after "settings".
            auto *tabs = shown->findChild<QTabWidget *>();
            const QString tab = screen.section(' ', 1);
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabText(i).startsWith(tab, Qt::CaseInsensitive))
                    tabs->setCurrentIndex(i);
            }
            if (!tabs->tabText(tabs->currentIndex()).startsWith(tab, Qt::CaseInsensitive))
                return nullptr;
        } else if (screen == "shortcuts") {
            window.showShortcuts();
            shown = window.shortcutsWindow();
        } else if (screen == "help") {
            window.showHelp();
            shown = window.helpWindow();
        } else if (screen == "about") {
            window.showAbout();
            shown = window.aboutWindow();
        } else if (screen != "setup" && !reach(screen)) {
            return nullptr;
        }
        Screens::settle(shown);
        return shown;
    }

    // The live viva at a stage, through its own steps.
    bool reach(const QString &stage)
    {
        if (stage == "presenting" || stage == "thinking") {
            if (!rig.startViva())
                return false;
            if (stage == "presenting")
                return true;
            rig.pendingEnd = rig.controller->endPresentation();
            return ControllerRig::until([&] { return rig.exam->turns.size() == 1; });
        }
        if (!rig.reachQuestion())
            return false;
        rig.transcriber->emitFinal(1, 2, QStringLiteral("an answer"));
        if (stage == "answering")
            return true;
        rig.pendingEnd = rig.controller->endViva();
        if (!ControllerRig::until([&] { return rig.exam->grades.size() == 1; }))
            return false;
        if (stage == "marking")
            return true;
        Scorecard card;
        card.weightedMark = 64;
        card.overall_comment = QStringLiteral("Clear.");
        rig.exam->grades.last()->succeed(card);
        // With earlier marked sessions the new one is compared with the latest first.
        const auto done = [&] { return rig.controller->stage().is(VivaStage::Kind::done); };
        if (!ControllerRig::until([&] { return done() || !rig.exam->comparisons.isEmpty(); }))
            return false;
        if (!done())
            rig.exam->comparisons.last()->fail(QStringLiteral("none"));
        return ControllerRig::until(done);
    }

    ControllerRig rig;
};
