// The editable folder box of "Copy To": its first entry " <<new template>>"
// puts the previous choice back, the remembered folders follow, Shift+Delete
// in the open list forgets the highlighted folder, and a file or folder
// dropped on the box becomes the target as if typed. The folder history
// lives in the user's settings (section "Recent Dir": "Count" and
// "Item_00" onward, at most 20 folders). UI thread only.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

class QMimeData;

namespace lorvex {

class CSuperComboBox : public QComboBox {
    Q_OBJECT
  public:
    static constexpr int kHistoryMax = 20;
    static constexpr const char* kTemplateEntry = " <<new template>>";
    static constexpr const char* kHistorySection = "Recent Dir";

    explicit CSuperComboBox(QWidget* parent = nullptr);

    // Appends the remembered folders after the template entry and selects
    // the last entry (an empty target when that is the template).
    void loadHistory();
    // Writes the folder entries in list order (never the template, at most
    // kHistoryMax), then their count.
    void saveHistory() const;
    // The folder entries in list order, without the template.
    QStringList folders() const;
    // Appends text unless it is empty or already an entry.
    void addFolder(const QString& text);

    // The path that a drop of mime would put into the box: the first local
    // file or folder, a symbolic link replaced by what it points to. Empty
    // when mime carries no local path.
    static QString droppedPath(const QMimeData* mime);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void onActivated(int index);

    QString previousChoice_;
};

}  // namespace lorvex
