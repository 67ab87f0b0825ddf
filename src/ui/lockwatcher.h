// When the private databases close by themselves: the desktop's screen
// locks (the screen-saver services' ActiveChanged on the session bus, the
// login manager's Lock of this session on the system bus), the machine is
// about to sleep (the login manager's PrepareForSleep), or nobody has
// touched the program's windows for a set time. The watcher only tells its
// owner, through the lock function; the owner closes the databases. The idle
// time comes from the settings ("Lock/idle_minutes", 0 or absent: never).
// UI thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace lorvex {

class LockWatcher : public QObject {
    Q_OBJECT
  public:
    // Why the databases close, as the owner may tell the user.
    enum class Reason { kScreenLocked, kSleep, kIdle };
    static const char* reasonText(Reason reason);

    // The settings key of the idle time in minutes.
    static constexpr const char* kIdleMinutesSetting = "Lock/idle_minutes";

    explicit LockWatcher(std::function<void(Reason)> lock, QObject* parent = nullptr);
    ~LockWatcher() override;
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    // Listens for the screen lock on session and for the login manager's
    // signals on system (they may be one bus; one that is not connected is
    // passed over). The login manager is asked once, here, which session
    // object is this process's.
    void watch(QDBusConnection session, QDBusConnection system);

    // Locks after this long without keyboard, pointer or wheel input to any
    // of the program's windows; zero or less turns it off.
    void setIdleTimeout(std::chrono::milliseconds timeout);
    // The idle time the settings ask for (zero when off).
    static std::chrono::milliseconds idleTimeoutSetting();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool start);
    void sessionLocked();

  private:
    void fire(Reason reason);

    std::function<void(Reason)> lock_;
    QTimer idle_;
};

// The object path the login manager gives the session with this id
// ("/org/freedesktop/login1/session/" and the id with every byte that is not
// a letter or digit, and a leading digit, written as "_" and two hex digits).
QString loginSessionPath(const QString& sessionId);

}  // namespace lorvex
