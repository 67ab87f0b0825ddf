// The signals are taken only from the services' own names, so another
// program on the bus cannot pose as the screen saver or the login manager.
// Both screen-saver interfaces are watched (desktops implement one or the
// other, some at two object paths); only a lock that starts counts
// (ActiveChanged(true), PrepareForSleep(true)).
#include "ui/lockwatcher.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEvent>
#include <QSettings>

namespace lorvex {
namespace {

// Longest wait, in milliseconds, for the login manager's answer while watch() blocks.
constexpr int kSessionLookupMs = 500;

// One D-Bus signal source: the bus name, object path and interface a connection is made to.
struct SignalSource {
    const char* service;
    const char* path;
    const char* interface;
};

// Each row is connected on the session bus to the same ActiveChanged slot.
constexpr SignalSource kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

// The login manager's bus name and object path, with its manager and session interfaces.
constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kLoginManager[] = "org.freedesktop.login1.Manager";
constexpr char kLoginSession[] = "org.freedesktop.login1.Session";

// Only presses, pointer motion, wheel, touch start and tablet press restart the idle timer;
// releases and all other events do not.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            return false;
    }
}

// This process's session object: asked of the login manager, else made
// from XDG_SESSION_ID; empty when neither knows.
QString ownSessionPath(QDBusConnection& system) {
    // Asks for the session of this process id, blocking the UI thread for at most
    // kSessionLookupMs.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, "GetSessionByPID");
    ask << static_cast<uint>(::getpid());
    const QDBusReply<QDBusObjectPath> reply = system.call(ask, QDBus::Block, kSessionLookupMs);
    if (reply.isValid() && !reply.value().path().isEmpty()) return reply.value().path();
    // An invalid reply or an empty path falls back to the environment variable.
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    return id.isEmpty() ? QString() : loginSessionPath(id);
}

}  // namespace

// Escapes byte by byte over the UTF-8 form. "c2" gives ".../session/c2", "2" gives
// ".../session/_32" because of the leading digit, and "a-b" gives ".../session/a_2db".
QString loginSessionPath(const QString& sessionId) {
    QString path = QStringLiteral("/org/freedesktop/login1/session/");
    const QByteArray bytes = sessionId.toUtf8();
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum && !(i == 0 && c >= '0' && c <= '9')) {
            path += QLatin1Char(static_cast<char>(c));
        } else {
            // Two lowercase hex digits, padded with a zero.
            path += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0'));
        }
    }
    return path;
}

const char* LockWatcher::reasonText(Reason reason) {
    switch (reason) {
        case Reason::kScreenLocked:
            return "the screen was locked";
        case Reason::kSleep:
            return "the computer went to sleep";
        case Reason::kIdle:
            return "Lorvex was idle";
    }
    // Reached only for a value outside the enum.
    return "";
}

LockWatcher::LockWatcher(std::function<void(Reason)> lock, QObject* parent)
    : QObject(parent), lock_(std::move(lock)) {
    // A single shot locks once; the timer stays stopped until new input, or a lock for another
    // reason, starts it again.
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] { fire(Reason::kIdle); });
    // Filters the whole application's events, so input to any of its windows resets the idle time.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

// Removes the application-wide filter installed in the constructor.
LockWatcher::~LockWatcher() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void LockWatcher::watch(QDBusConnection session, QDBusConnection system) {
    if (session.isConnected()) {
        for (const SignalSource& s : kScreenSavers) {
            session.connect(s.service, s.path, s.interface, QStringLiteral("ActiveChanged"), this,
                            SLOT(screenSaverActiveChanged(bool)));
        }
    }
    if (system.isConnected()) {
        system.connect(kLogin, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
        // The session's Lock signal is watched only when its path is known; screen savers and
        // sleep are watched either way.
        const QString own = ownSessionPath(system);
        if (!own.isEmpty()) {
            system.connect(kLogin, own, kLoginSession, QStringLiteral("Lock"), this,
                           SLOT(sessionLocked()));
        }
    }
}

void LockWatcher::setIdleTimeout(std::chrono::milliseconds timeout) {
    // An interval of 0 is the off mark that eventFilter and fire both test.
    if (timeout.count() <= 0) {
        idle_.stop();
        idle_.setInterval(0);
        return;
    }
    // Longer timeouts are capped at INT32_MAX ms, the most the timer's int interval holds.
    idle_.setInterval(static_cast<int>(std::min<int64_t>(timeout.count(), INT32_MAX)));
    idle_.start();
}

std::chrono::milliseconds LockWatcher::idleTimeoutSetting() {
    bool ok = false;
    // A missing or non-numeric value reads as off.
    const int minutes = QSettings().value(QLatin1String(kIdleMinutesSetting), 0).toInt(&ok);
    // At most a day: the timer counts milliseconds in an int.
    if (!ok || minutes <= 0) return std::chrono::milliseconds(0);
    // 1440 minutes is 86,400,000 ms, well within an int.
    return std::chrono::minutes(std::min(minutes, 24 * 60));
}

bool LockWatcher::eventFilter(QObject* watched, QEvent* event) {
    // Never consumes the event. Restarting the running single-shot timer moves its deadline
    // forward by the full interval.
    if (idle_.interval() > 0 && isInput(event->type())) idle_.start();
    return QObject::eventFilter(watched, event);
}

// Only the saver starting counts; ActiveChanged(false) is ignored.
void LockWatcher::screenSaverActiveChanged(bool active) {
    if (active) fire(Reason::kScreenLocked);
}

void LockWatcher::prepareForSleep(bool start) {
    if (start) fire(Reason::kSleep);
}

void LockWatcher::sessionLocked() {
    fire(Reason::kScreenLocked);
}

void LockWatcher::fire(Reason reason) {
    // With no lock function set, only the timer is affected.
    if (lock_) lock_(reason);
    // After another cause the idle period counts from the lock; after an
    // idle lock it starts again with the next input.
    if (reason != Reason::kIdle && idle_.interval() > 0) idle_.start();
}

}  // namespace lorvex
