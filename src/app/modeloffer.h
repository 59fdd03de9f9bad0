#pragma once

#include "card.h"

class AppSettings;
class ModelStore;
class QLabel;
class QProgressBar;
class QPushButton;

// The set-up screen's offer of the chosen speech model and examiner voice while they are not on
// this computer: one line with Download (of both), then the downloads' progress with Cancel, or
// what went wrong. Hidden once both are ready, or when PocketSphinx and the system voice are
// chosen. PocketSphinx and the system voice serve meanwhile, so nothing waits for them. Its
// widgets are named setup.modelOffer, .text, .progress, .download and .cancel.
class ModelOffer : public Card
{
    Q_OBJECT

public:
    ModelOffer(AppSettings *settings, ModelStore *store, QWidget *parent = nullptr);

    // What the offer says now about `names`, the models it offers (a recogniser, a voice, or
    // both in that order).
    static QString text(const ModelStore &store, const QStringList &names);

private:
    // The chosen models of the store that are not ready, or are being fetched.
    QStringList offered() const;
    void refresh();

    AppSettings *m_settings;
    ModelStore *m_store;
    QLabel *m_text;
    QProgressBar *m_progress;
    QPushButton *m_download;
    QPushButton *m_cancel;
};
