/*
 * Keeps each hook in a function-local static, so it exists on first use whatever the static
 * initialization order, and lasts until exit. A real box is parented to the active window, and
 * exec() blocks in a nested event loop until it is closed.
 */
#include "ui/utils/msgbox.h"

#include <QApplication>
#include <QMessageBox>

namespace lorvex {
namespace {

std::function<void(const QString&)>& hookSlot() {
    static std::function<void(const QString&)> hook;
    return hook;
}

}  // namespace

void showMessageBox(const QString& text) {
    if (hookSlot()) {
        hookSlot()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lorvex"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void setMessageBoxHook(std::function<void(const QString&)> hook) {
    hookSlot() = std::move(hook);
}

namespace {

std::function<bool(const QString&)>& questionSlot() {
    static std::function<bool(const QString&)> hook;
    return hook;
}

}  // namespace

bool askYesNo(const QString& text) {
    // The question hook comes first, so a test can answer No; the message-box hook is used only
    // when there is none.
    if (questionSlot()) return questionSlot()(text);
    if (hookSlot()) {
        hookSlot()(text);
        return true;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lorvex"), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // With No as the default, pressing Enter declines.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void setQuestionHook(std::function<bool(const QString&)> hook) {
    questionSlot() = std::move(hook);
}

}  // namespace lorvex
