/*
 * Keeps the template entry at row 0 and the folder entries after it, and fills them from and
 * writes them back to the user's settings in list order. previousChoice_ is shared by three paths:
 * onActivated records it and restores it when the template is picked, loadHistory sets it, and the
 * Shift+Delete filter clears it when that folder is removed. The edit field's drag and drop events
 * are sent through eventFilter to the box's own drag handlers, which accept only a local path.
 */
#include "ui/supercombobox/supercombobox.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <algorithm>

namespace lorvex {
namespace {

// Two-digit, zero-padded key, e.g. index 3 gives "Recent Dir/Item_03"; with at most 20 items the
// last is Item_19.
QString itemKey(int index) {
    return QStringLiteral("%1/Item_%2")
        .arg(QLatin1String(CSuperComboBox::kHistorySection))
        .arg(index, 2, 10, QLatin1Char('0'));
}

QString countKey() {
    return QStringLiteral("%1/Count").arg(QLatin1String(CSuperComboBox::kHistorySection));
}

}  // namespace

CSuperComboBox::CSuperComboBox(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("TargetCombo1062"));
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setAcceptDrops(true);
    setMinimumContentsLength(36);
    addItem(QLatin1String(kTemplateEntry));
    // Drops and Shift+Delete reach the edit field and the list first.
    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, &CSuperComboBox::onActivated);
}

void CSuperComboBox::loadHistory() {
    QSettings settings;
    // A missing or oversized Count is clamped to 0..20, so at most 20 items are read; empty items
    // are skipped.
    const int count = std::clamp(settings.value(countKey(), 0).toInt(), 0, kHistoryMax);
    for (int i = 0; i < count; ++i) {
        const QString folder = settings.value(itemKey(i)).toString();
        if (!folder.isEmpty()) addItem(folder);
    }
    // With no folders loaded, count() - 1 is 0, the template, so the edit text is cleared instead
    // of showing it.
    setCurrentIndex(this->count() - 1);
    if (currentIndex() == 0) {
        setEditText(QString());
    } else {
        previousChoice_ = currentText();
    }
}

QStringList CSuperComboBox::folders() const {
    QStringList list;
    // Starts at 1 to skip the template row.
    for (int i = 1; i < count(); ++i) {
        if (!itemText(i).isEmpty()) list.push_back(itemText(i));
    }
    return list;
}

void CSuperComboBox::saveHistory() const {
    QSettings settings;
    // The whole section goes first, so a shorter list leaves no Item_ keys beyond the new Count.
    settings.remove(QLatin1String(kHistorySection));
    const QStringList list = folders();
    // E.g. 25 folders: the first 20 are written and Count is 20.
    const int written = std::min<int>(kHistoryMax, static_cast<int>(list.size()));
    for (int i = 0; i < written; ++i) settings.setValue(itemKey(i), list[i]);
    settings.setValue(countKey(), written);
}

void CSuperComboBox::addFolder(const QString& text) {
    if (text.isEmpty() || text == QLatin1String(kTemplateEntry)) return;
    // Row 0 is skipped; the comparison is exact, so texts differing only in case are both kept.
    for (int i = 1; i < count(); ++i) {
        if (itemText(i) == text) return;
    }
    addItem(text);
}

void CSuperComboBox::onActivated(int index) {
    if (index != 0) {
        previousChoice_ = itemText(index);
        return;
    }
    // The template stands for "what I had": the previous choice, else the
    // first remembered folder.
    QString back = previousChoice_;
    if (back.isEmpty() && count() > 1) back = itemText(1);
    // If back is no longer an entry, findText gives -1 and only the edit text is set; an empty
    // back clears it.
    const int at = back.isEmpty() ? -1 : findText(back);
    if (at > 0) setCurrentIndex(at);
    setEditText(back);
}

QString CSuperComboBox::droppedPath(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return QString();
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        // Only the first local URL counts; any later ones are ignored.
        if (info.isSymLink()) return info.symLinkTarget();
        return info.absoluteFilePath();
    }
    return QString();
}

bool CSuperComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ShiftModifier) {
            const int row = view()->currentIndex().row();
            // Row 0, the template, is never removed, but the key is consumed either way.
            if (row > 0) {
                // Otherwise picking the template would restore a folder that is no longer listed.
                if (itemText(row) == previousChoice_) previousChoice_.clear();
                removeItem(row);
            }
            return true;
        }
    }
    if (watched == lineEdit()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            // An accepted event is not passed on to the edit field.
            return event->isAccepted();
        }
        if (event->type() == QEvent::Drop) {
            dropEvent(static_cast<QDropEvent*>(event));
            return event->isAccepted();
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CSuperComboBox::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedPath(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CSuperComboBox::dropEvent(QDropEvent* event) {
    const QString path = droppedPath(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    // Only the edit text changes; the path is not added to the history here.
    setEditText(path);
    event->acceptProposedAction();
}

}  // namespace lorvex
