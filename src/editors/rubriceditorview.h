#pragma once

#include "rubricdraft.h"
#include "rubriclibrary.h"

#include <QWidget>

#include <chrono>
#include <optional>

class CriteriaSidebar;
class ElidingComboBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The rubric editor: browse the library's rubrics, choose the one used for marking, create
// (blank, duplicate, import), export and delete rubrics, and edit a user rubric in a working
// copy that is validated as it changes and stored only by Save. The built-in rubric is
// read-only.
class RubricEditorView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)

public:
    using Pane = RubricDraft::Pane;

    // On the application's shared library.
    explicit RubricEditorView(QWidget *parent = nullptr);
    explicit RubricEditorView(RubricLibrary *library, QWidget *parent = nullptr);

    QString selectedID() const { return m_selectedID; }
    const Rubric &draft() const { return m_draft->rubric(); }
    RubricDraft *draftModel() const { return m_draft; }
    Pane selection() const { return m_draft->selection(); }
    std::optional<QString> message() const { return m_message; }
    QString messageText() const { return m_message.value_or(QString()); }

    // The built-in rubric, or an id the library does not have.
    bool readOnly() const;
    // A user rubric whose draft differs from the stored one.
    bool dirty() const;

    // Shows another library entry (the picker).
    void selectRubric(const QString &id);
    void load();
    void create(const Rubric &rubric);
    void createBlank();
    void duplicate();
    void importJSON();
    void exportJSON();
    void save();
    void useForMarking();
    // Asks first; the rubric goes to the Trash only when confirmed.
    void deleteRubric();
    void flash(const QString &text);
    void addCriterion() { m_draft->addCriterion(); }
    void removeCriterion() { m_draft->removeCriterion(); }
    void move(int direction) { m_draft->move(direction); }

    // The picker's text for an entry: name, " (built-in)", "  ✓ in use".
    static QString entryText(const RubricLibrary::Entry &entry, const QString &activeID);

    // How long a footer message stays; tests shorten it.
    void setFlashDuration(std::chrono::milliseconds duration) { m_flashDuration = duration; }

Q_SIGNALS:
    void selectedIDChanged(const QString &id);
    void messageChanged();

private:
    QWidget *makeToolbar();
    QWidget *makeBanner();
    QWidget *makeEditingArea();
    QWidget *makeFooter();

    void setSelectedID(const QString &id);
    void setMessage(const std::optional<QString> &message);
    void followLibrary();
    void fillPicker();
    void showPane();
    void refresh();
    void refreshFooter(const Rubric::Validation &validation, bool readOnly);

    RubricLibrary *m_library;
    RubricDraft *m_draft;
    QString m_selectedID;
    std::optional<QString> m_message;
    bool m_confirmDelete = false;
    std::chrono::milliseconds m_flashDuration { 4000 };

    ElidingComboBox *m_picker = nullptr;
    QWidget *m_inUse = nullptr;
    QPushButton *m_use = nullptr;
    QToolButton *m_new = nullptr;
    QPushButton *m_delete = nullptr;
    QWidget *m_banner = nullptr;
    CriteriaSidebar *m_sidebar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_lines = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_save = nullptr;
};
