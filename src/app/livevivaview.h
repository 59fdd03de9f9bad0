#pragma once

#include <QUuid>
#include <QWidget>

class AppSettings;
class CaptureDevices;
class KnowledgeBase;
class QStackedWidget;
class RubricLibrary;
class SessionStore;
class VivaController;

// The frame of a running viva: one screen for the controller's stage. Idle, starting and error
// share one set-up screen that keeps its title among them; any other stage, or leaving the
// frame for another page and coming back, brings a fresh set-up screen the next time.
class LiveVivaView : public QWidget
{
    Q_OBJECT

public:
    enum class Screen { setup, presenting, question, marking, done };

    LiveVivaView(VivaController *controller, SessionStore *store, AppSettings *settings,
        KnowledgeBase *kb, CaptureDevices *devices /* may be null */, QWidget *parent = nullptr);

    // The library whose rubrics the screens offer and name; RubricLibrary::shared() unless set.
    void setRubricLibrary(RubricLibrary *library);

    static Screen screenFor(const class VivaStage &stage);
    Screen currentKind() const { return m_kind; }
    QWidget *currentScreen() const { return m_current; }

Q_SIGNALS:
    void openSessionRequested(const QUuid &id);
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followStage();
    void build(Screen kind);
    QWidget *make(Screen kind);

    VivaController *m_controller;
    SessionStore *m_store;
    AppSettings *m_settings;
    KnowledgeBase *m_kb;
    CaptureDevices *m_devices;
    RubricLibrary *m_rubrics;
    QStackedWidget *m_stack;
    QWidget *m_current = nullptr;
    Screen m_kind = Screen::setup;
    bool m_away = false;
};
