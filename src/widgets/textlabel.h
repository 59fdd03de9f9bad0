#pragma once

#include "palette.h"

#include <QLabel>

#include <optional>

// A plain-text label in a given font, optionally coloured by role, wrapping or selectable. The
// role colour is taken from the application palette and follows it when it changes.
class TextLabel : public QLabel
{
    Q_OBJECT

public:
    TextLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);

    TextLabel *setRole(Roles::Color role);
    // Wraps at word boundaries to the width it is given.
    TextLabel *wrapping();
    // The text can be selected with the mouse and copied.
    TextLabel *selectable();

    std::optional<Roles::Color> role() const { return m_role; }

    // A wrapping label asks for one line at least; its height for a width does the rest, so a
    // card is not made as tall as the label would be at its narrowest.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyRole();

    std::optional<Roles::Color> m_role;
};
