#pragma once

#include <QString>
#include <QWidget>

class ModelStore;
class QLabel;
class QProgressBar;
class QPushButton;

// One model of the model store in the settings window: its state ("Ready", "Not downloaded
// (291 MB)", the download's progress, the failure), Download and Cancel, and "Use a folder…".
// Its widgets are named <prefix>.state, .progress, .download, .cancel and .folder.
class ModelRow : public QWidget
{
    Q_OBJECT

public:
    ModelRow(ModelStore *store, const QString &prefix, QWidget *parent = nullptr);

    // The model shown; an empty name hides the row (nothing to download).
    void setModel(const QString &name);
    QString model() const { return m_name; }

    // What the row says about `name` now.
    static QString stateText(const ModelStore &store, const QString &name);

private:
    void refresh();
    void chooseFolder();

    ModelStore *m_store;
    QString m_name;
    QLabel *m_state;
    QProgressBar *m_progress;
    QPushButton *m_download;
    QPushButton *m_cancel;
    QPushButton *m_folder;
};
