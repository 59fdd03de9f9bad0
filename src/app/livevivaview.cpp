/*
 * Keeps one screen in a stacked widget and swaps it as the controller's stage changes. The
 * stageChanged signal leads to followStage(), which maps the stage to a screen kind and calls
 * build() when that kind differs from the shown one; build() gets a new widget from make() and
 * then retires the old one. A replaced screen is not reused, so whatever its widgets held ends
 * with it. The show and hide events feed a second path, which renews the set-up screen.
 */
#include "livevivaview.h"

#include "capturedevices.h"
#include "doneview.h"
#include "markingview.h"
#include "presentingview.h"
#include "questionview.h"
#include "rubriclibrary.h"
#include "setupview.h"
#include "vivacontroller.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

LiveVivaView::LiveVivaView(VivaController *controller, SessionStore *store, AppSettings *settings,
    KnowledgeBase *kb, CaptureDevices *devices, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_store(store)
    , m_settings(settings)
    , m_kb(kb)
    , m_devices(devices)
    , m_rubrics(&RubricLibrary::shared())
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("live"));
    setWindowTitle(tr("Mock viva"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    connect(m_controller, &VivaController::stageChanged, this, &LiveVivaView::followStage);
    // The controller may already be past idle when this frame is made, so the first screen follows
    // its present stage instead of assuming set-up.
    build(screenFor(m_controller->stage()));
}

void LiveVivaView::setRubricLibrary(RubricLibrary *library)
{
    m_rubrics = library;
    // Screens receive the library pointer when they are made, so the shown one is rebuilt even
    // though its kind stays the same.
    build(screenFor(m_controller->stage()));
}

LiveVivaView::Screen LiveVivaView::screenFor(const VivaStage &stage)
{
    switch (stage.kind) {
    case VivaStage::Kind::idle:
    case VivaStage::Kind::starting:
    case VivaStage::Kind::error:
        return Screen::setup;
    case VivaStage::Kind::presenting:
        return Screen::presenting;
    case VivaStage::Kind::examinerThinking:
    case VivaStage::Kind::answering:
        return Screen::question;
    case VivaStage::Kind::marking:
        return Screen::marking;
    case VivaStage::Kind::done:
        return Screen::done;
    }
    return Screen::setup;
}

void LiveVivaView::followStage()
{
    const Screen next = screenFor(m_controller->stage());
    // Moving among idle, starting and error keeps the set-up screen and its typed title; the
    // question screen likewise stays between thinking and answering.
    if (next == m_kind && m_current)
        return;
    build(next);
}

void LiveVivaView::build(Screen kind)
{
    QWidget *next = make(kind);
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    // The new screen is already current here, so the stack does not fall back to another page. The
    // old one goes through deleteLater() because the stage change may have begun in one of its own
    // button handlers, which is then still on the call stack.
    if (m_current) {
        m_stack->removeWidget(m_current);
        m_current->deleteLater();
    }
    m_current = next;
    m_kind = kind;
}

QWidget *LiveVivaView::make(Screen kind)
{
    switch (kind) {
    case Screen::setup: {
        auto *setup
            = new SetupView(m_controller, m_settings, m_kb, m_store, m_rubrics, m_devices, this);
        connect(setup, &SetupView::settingsRequested, this, &LiveVivaView::settingsRequested);
        return setup;
    }
    case Screen::presenting:
        return new PresentingView(m_controller, m_settings, m_devices, this);
    case Screen::question:
        return new QuestionView(m_controller, m_settings, m_rubrics, m_devices, this);
    case Screen::marking:
        return new MarkingView(m_controller, this);
    case Screen::done: {
        auto *done = new DoneView(m_controller, this);
        connect(done, &DoneView::openSessionRequested, this, &LiveVivaView::openSessionRequested);
        return done;
    }
    }
    return nullptr;
}

void LiveVivaView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back from another page: the set-up screen appears anew, empty, and does its work again.
    if (m_away && !event->spontaneous() && m_kind == Screen::setup)
        build(Screen::setup);
    m_away = false;
}

void LiveVivaView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Spontaneous events come from the window system, for example on minimising; only a hide made
    // by the application counts as leaving the page.
    if (!event->spontaneous())
        m_away = true;
}
