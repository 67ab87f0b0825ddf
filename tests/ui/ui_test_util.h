// Helpers of the widget tests: waiting on the event loop, answering the
// next modal dialog, recording message boxes, and private databases made
// with the store and filled through the engine's own add call.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "endec_subsys/endec.h"
#include "engine/engine.h"
#include "engine/transfer.h"
#include "store/store.h"
#include "ui/utils/msgbox.h"

namespace lorvex::testing {

inline bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs action on the next modal dialog that opens, from a short timer, so a
// test can answer a dialog that a command runs with exec().
inline void onNextModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// Records message boxes instead of showing them, while it lives.
class BoxRecorder {
  public:
    BoxRecorder() {
        setMessageBoxHook([this](const QString& text) { texts.push_back(text.toStdString()); });
    }
    ~BoxRecorder() { setMessageBoxHook({}); }
    std::vector<std::string> texts;
};

// Writes a picture of w x h in one colour; false when it cannot be saved.
inline bool savePicture(const std::string& path, int w, int h, QRgb colour,
                        const char* format = "PNG") {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(QString::fromStdString(path), format);
}

// A private database at path opened in the store under slot: enciphered
// with Camellia then Twofish when a password is given, else plain.
inline bool createDatabase(const std::string& path, int32_t slot, const char* password = nullptr) {
    store_init();
    static const uint32_t kCiphers[] = {ENDEC_CAMELLIA, ENDEC_TWOFISH};
    if (password == nullptr) {
        return store_create(path.c_str(), slot, kStorePlain, nullptr, 0, nullptr, 0, 0) == 0;
    }
    return store_create(path.c_str(), slot, kStoreEnciphered, password,
                        static_cast<int32_t>(std::strlen(password)), kCiphers, 2, 0) == 0;
}

// Ids of the item rows the store holds for slot, ascending.
inline std::vector<int32_t> storedIds(int32_t slot) {
    std::vector<int32_t> ids;
    int32_t count = 0;
    query_result* rows = store_query_range(slot, 0, 1 << 30, 9000, &count);
    if (rows == nullptr) return ids;
    for (int32_t i = 0; i < rows->count; ++i) ids.push_back(rows->items[i].id);
    store_free_result(rows);
    return ids;
}

}  // namespace lorvex::testing

namespace lorvex::testing {

// Answers the modal dialogs a command opens, in order, by window title:
// each step waits for a visible modal dialog with its title and runs its
// action on it. Steps not reached when the object goes are failures.
class ModalScript {
  public:
    struct Step {
        QString title;
        std::function<void(QWidget*)> action;
    };
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~ModalScript() { EXPECT_EQ(next_, steps_.size()) << "modal dialogs left unanswered"; }
    size_t answered() const { return next_; }

  private:
    void poll() {
        if (next_ >= steps_.size()) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (modal->windowTitle() != steps_[next_].title) return;
        // The action runs from the event loop, not inside this timer's
        // slot, so a dialog it opens is answered by the next poll.
        const size_t step = next_++;
        QPointer<QWidget> target(modal);
        QMetaObject::invokeMethod(
            modal,
            [this, step, target] {
                if (target) steps_[step].action(target);
            },
            Qt::QueuedConnection);
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    QTimer timer_;
};

}  // namespace lorvex::testing
