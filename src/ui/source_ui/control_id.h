// Control ids of the source panes and their dialogs: every button, field and
// box carries its numeric id as the property "controlId", so the code that
// lays the controls out and anything that drives them (a test, an
// accessibility tool) find them by the same number. UI thread only.
#pragma once

#include <QList>
#include <QWidget>

namespace lorvex {

inline constexpr char kControlIdProperty[] = "controlId";

inline void setControlId(QWidget* control, int id) {
    control->setProperty(kControlIdProperty, id);
}

inline int controlIdOf(const QWidget* control) {
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : -1;
}

// The first child of parent (at any depth) of type T carrying id, or null.
template <typename T>
T* findControl(const QWidget* parent, int id) {
    for (T* child : parent->findChildren<T*>()) {
        if (controlIdOf(child) == id) return child;
    }
    return nullptr;
}

}  // namespace lorvex
