// The program's one way to show a modal error box ("Lorvex" caption, one OK
// button), and to ask a yes-or-no question. Tests install hooks that record
// the text instead of showing a box. UI thread only; workers hand their
// texts over with a queued call.
#pragma once

#include <QString>
#include <functional>

namespace lorvex {

void showMessageBox(const QString& text);

// While a hook is installed, showMessageBox calls it instead of opening a
// box. An empty function removes the hook.
void setMessageBoxHook(std::function<void(const QString&)> hook);

// A question with Yes and No buttons (caption "Lorvex", No the default);
// true for Yes. A question hook answers instead while one is installed;
// without one, an installed message-box hook is told the text and the
// answer is Yes, so that a test never waits on a box.
[[nodiscard]] bool askYesNo(const QString& text);
void setQuestionHook(std::function<bool(const QString&)> hook);

}  // namespace lorvex
