#pragma once

#include "card.h"

class AppSettings;
class ModelStore;
class QLabel;
class QProgressBar;
class QPushButton;

// The set-up screen's offer of the chosen speech model while it is not on this computer: one
// line with Download, then the download's progress with Cancel, or what went wrong. Hidden once
// the model is ready, and when PocketSphinx is chosen. PocketSphinx serves meanwhile, so nothing
// waits for it. Its widgets are named setup.modelOffer, .text, .progress, .download and .cancel.
class ModelOffer : public Card
{
    Q_OBJECT

public:
    ModelOffer(AppSettings *settings, ModelStore *store, QWidget *parent = nullptr);

    // What the offer says about `name` now.
    static QString text(const ModelStore &store, const QString &name);

private:
    void refresh();

    AppSettings *m_settings;
    ModelStore *m_store;
    QLabel *m_text;
    QProgressBar *m_progress;
    QPushButton *m_download;
    QPushButton *m_cancel;
};
