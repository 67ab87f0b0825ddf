// A run walks the list on the user-interface thread, inside the Start
// button's click. Between entries the dialog lets the event loop run once
// (after a short pause for the delete and copy dialogs), so the bar and the
// text lines repaint and Exit reacts; Start is disabled meanwhile, so a run
// never starts inside another. Exit during a run only marks the dialog for
// closing (the delete dialog also stops before its next entry); the run
// closes it when it ends. While a run walks it holds an EntryRun: closing
// the databases (on a screen lock) stops it after the entry under way and
// waits for it. Results come from the per-entry transfer calls,
// whose status texts name the reason of each failure in the report.
#include "ui/misc/progress_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstring>

#include "engine/engine.h"
#include "engine/transfer.h"
#include "ui/misc/gradientprogressctrl.h"
#include "ui/utils/entry_runs.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

// Colours of the bar during a run.
const QColor kRunStart(170, 170, 170);
const QColor kRunEnd(0, 0, 0);
const QColor kRunText(0, 255, 0);

// The delete and copy dialogs pause this long before each entry.
constexpr unsigned long kEntryPauseMs = 10;

QString reasonOf(const transfer_result& result) {
    return QString::fromUtf8(transfer_status_text(result.status));
}

QString fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return QString::fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

QLabel* textLine(const char* objectName, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QString::fromLatin1(objectName));
    line->setMinimumWidth(320);
    line->setTextFormat(Qt::PlainText);
    return line;
}

// Bar, text lines, then the buttons in a row.
CGradientProgressCtrl* addBar(QVBoxLayout* layout, const char* objectName, QWidget* parent) {
    auto* bar = new CGradientProgressCtrl(parent);
    bar->setObjectName(QString::fromLatin1(objectName));
    bar->setMinimumHeight(22);
    layout->addWidget(bar);
    return bar;
}

std::pair<QPushButton*, QPushButton*> addButtons(QVBoxLayout* layout, const QString& start,
                                                 const QString& exit, QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* startButton = new QPushButton(start, parent);
    startButton->setObjectName(QStringLiteral("StartButton"));
    startButton->setDefault(true);
    auto* exitButton = new QPushButton(exit, parent);
    exitButton->setObjectName(QStringLiteral("ExitButton"));
    row->addStretch(1);
    row->addWidget(startButton);
    row->addWidget(exitButton);
    layout->addLayout(row);
    return {startButton, exitButton};
}

void pauseThenBreathe() {
    QThread::msleep(kEntryPauseMs);
    QApplication::processEvents();
}

}  // namespace

std::string ItemWorkEntry::displayName() const {
    const size_t length = strnlen(name, sizeof name);
    std::string full(name, length);
    const size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

// ---- the shared run ----

CProgressDialog::CProgressDialog(const QString& title, int count, QWidget* parent)
    : QDialog(parent), count_(count) {
    setWindowTitle(title);
    setModal(true);
}

void CProgressDialog::setControls(CGradientProgressCtrl* bar, QPushButton* startButton,
                                  QPushButton* exitButton) {
    bar_ = bar;
    startButton_ = startButton;
    connect(startButton, &QPushButton::clicked, this, &CProgressDialog::start);
    connect(exitButton, &QPushButton::clicked, this, &CProgressDialog::reject);
}

void CProgressDialog::start() {
    if (running_ || count_ <= 0) return;
    running_ = true;
    stopRequested_ = false;
    startButton_->setEnabled(false);
    bar_->setRange(0, count_);
    bar_->setShowPercent(true);
    bar_->setStartColor(kRunStart);
    bar_->setEndColor(kRunEnd);
    bar_->setTextColor(kRunText);
    bar_->setPos(0);

    std::vector<Failure> failures;
    int done = 0;
    {
        // Closing the databases (a screen lock) waits for the entry under way.
        const EntryRun run([this] { stopRequested_ = true; });
        beginRun();
        for (int k = 0; k < count_; ++k) {
            if (stopRequested_ && !entrySettled(k)) break;
            breathe();
            if (stopRequested_ && !entrySettled(k)) break;
            Outcome outcome = runEntry(k);
            if (outcome.failed) failures.push_back(Failure{outcome.name, outcome.reason});
            ++done;
            bar_->setPos(k + 1);
            emit entryDone(k);
        }
        endRun();
    }
    bar_->repaint();
    running_ = false;
    startButton_->setEnabled(true);
    if (!failures.empty()) {
        showMessageBox(
            failureReport(reportHeading(static_cast<int>(failures.size()), done), failures));
    }
    emit runFinished(done, static_cast<int>(failures.size()));
    if (closeRequested_) {
        closeRequested_ = false;
        QDialog::reject();
    }
}

void CProgressDialog::reject() {
    if (running_) {
        closeRequested_ = true;
        return;
    }
    QDialog::reject();
}

QString CProgressDialog::failureReport(const QString& heading,
                                       const std::vector<Failure>& failures) {
    QString text = heading;
    const int listed = std::min<int>(kReportedNames, static_cast<int>(failures.size()));
    for (int i = 0; i < listed; ++i) {
        text += QStringLiteral("\n%1: %2").arg(failures[i].name, failures[i].reason);
    }
    const int more = static_cast<int>(failures.size()) - listed;
    if (more > 0) text += QStringLiteral("\n... and %1 more").arg(more);
    return text;
}

// ---- "Add to priv Database" ----

CProgressAddToPrivDb::CProgressAddToPrivDb(db_engine* engine, int32_t targetSlot,
                                           std::vector<std::string> paths, QWidget* parent)
    : CProgressDialog(QStringLiteral("Add to priv Database"), static_cast<int>(paths.size()),
                      parent),
      engine_(engine),
      target_(targetSlot),
      mode_(kModeFiles),
      paths_(std::move(paths)) {
    build();
}

CProgressAddToPrivDb::CProgressAddToPrivDb(db_engine* engine, int32_t targetSlot,
                                           std::vector<std::pair<int32_t, int32_t>> items,
                                           QWidget* parent)
    : CProgressDialog(QStringLiteral("Add to priv Database"), static_cast<int>(items.size()),
                      parent),
      engine_(engine),
      target_(targetSlot),
      mode_(kModeItems),
      items_(std::move(items)) {
    build();
}

void CProgressAddToPrivDb::build() {
    setObjectName(QStringLiteral("AddToPrivDbDialog"));
    auto* layout = new QVBoxLayout(this);
    CGradientProgressCtrl* bar = addBar(layout, "Progress1053", this);
    line_ = textLine("Text1057", this);
    layout->addWidget(line_);
    auto [start, exit] = addButtons(layout, QStringLiteral("Start"), QStringLiteral("Exit"), this);
    setControls(bar, start, exit);
}

void CProgressAddToPrivDb::breathe() {
    // Repaint, keep the dialog movable and let its buttons react.
    QApplication::processEvents();
}

void CProgressAddToPrivDb::beginRun() {
    if (mode_ != kModeFiles) return;
    // Workers read and decode the next files while each group is stored;
    // an entry is settled once its group is committed.
    settled_.assign(paths_.size(), std::nullopt);
    addRun_ = std::make_unique<AddFilesRun>(
        engine_, target_, paths_,
        [this](size_t index, const transfer_result& result) { settled_[index] = result; });
}

void CProgressAddToPrivDb::endRun() {
    // Files prepared beyond the last settled group are dropped unstored.
    addRun_.reset();
}

bool CProgressAddToPrivDb::entrySettled(int k) const {
    return mode_ == kModeFiles && k >= 0 && static_cast<size_t>(k) < settled_.size() &&
           settled_[static_cast<size_t>(k)].has_value();
}

CProgressDialog::Outcome CProgressAddToPrivDb::runEntry(int k) {
    transfer_result result;
    Outcome outcome;
    if (mode_ == kModeFiles) {
        const size_t index = static_cast<size_t>(k);
        const std::string& path = paths_[index];
        // Entries are taken in order, so the next group settles entry k.
        while (addRun_ != nullptr && !settled_[index].has_value() && addRun_->step()) {
        }
        if (settled_[index].has_value()) {
            result = *settled_[index];
        } else {
            result.status = kTransferBadRequest;
            result.item_id = -1;
        }
        line_->setText(QString::fromUtf8(path));
        outcome.name = fileNameOf(path);
    } else {
        const auto [slot, item] = items_[static_cast<size_t>(k)];
        // The name is read before the copy, for the report.
        blob_bytes record;
        if (engine_ != nullptr && engine_->engine_get_name(slot, item, &record) > 0) {
            outcome.name = QString::fromUtf8(
                reinterpret_cast<const char*>(record.data()),
                static_cast<int>(
                    strnlen(reinterpret_cast<const char*>(record.data()), record.size())));
        } else {
            outcome.name = QStringLiteral("item %1").arg(item);
        }
        result = engine_copy_item(engine_, slot, item, target_);
        line_->setText(QStringLiteral("not ..."));
    }
    line_->repaint();
    if (result.status == kTransferDone) {
        ++added_;
    } else {
        outcome.failed = true;
        outcome.reason = reasonOf(result);
    }
    return outcome;
}

QString CProgressAddToPrivDb::reportHeading(int failed, int total) const {
    return QStringLiteral("%1 of %2 pictures could not be added:").arg(failed).arg(total);
}

// ---- "Delete for database" ----

CProgressDelFromPrivDb::CProgressDelFromPrivDb(db_engine* engine,
                                               std::vector<ItemWorkEntry> entries, QWidget* parent)
    : CProgressDialog(QStringLiteral("Delete for database"), static_cast<int>(entries.size()),
                      parent),
      engine_(engine),
      entries_(std::move(entries)) {
    setObjectName(QStringLiteral("DelFromPrivDbDialog"));
    auto* layout = new QVBoxLayout(this);
    CGradientProgressCtrl* bar = addBar(layout, "Progress1060", this);
    line_ = textLine("Text1059", this);
    layout->addWidget(line_);
    layout->addWidget(new QLabel(QStringLiteral("Start : begin delete "), this));
    layout->addWidget(new QLabel(QStringLiteral("Exit  : stop delete"), this));
    auto [start, exit] = addButtons(layout, QStringLiteral("Start"), QStringLiteral("Exit"), this);
    setControls(bar, start, exit);
}

void CProgressDelFromPrivDb::reject() {
    stopRequested_ = true;
    CProgressDialog::reject();
}

void CProgressDelFromPrivDb::breathe() {
    pauseThenBreathe();
}

CProgressDialog::Outcome CProgressDelFromPrivDb::runEntry(int k) {
    const ItemWorkEntry& entry = entries_[static_cast<size_t>(k)];
    const transfer_result result = engine_delete_item(engine_, entry.slot, entry.item_id);
    Outcome outcome;
    outcome.name = QString::fromStdString(entry.displayName());
    line_->setText(outcome.name);
    if (result.status != kTransferDone) {
        outcome.failed = true;
        outcome.reason = reasonOf(result);
    }
    return outcome;
}

QString CProgressDelFromPrivDb::reportHeading(int failed, int total) const {
    return QStringLiteral("%1 of %2 items could not be deleted:").arg(failed).arg(total);
}

// ---- "Copy to " ----

CProgressCopyTo::CProgressCopyTo(std::vector<ItemWorkEntry> entries, QString folder, int32_t policy,
                                 QWidget* parent)
    : CProgressDialog(QStringLiteral("Copy to "), static_cast<int>(entries.size()), parent),
      entries_(std::move(entries)),
      folder_(std::move(folder)),
      policy_(policy) {
    setObjectName(QStringLiteral("CopyToProgressDialog"));
    auto* layout = new QVBoxLayout(this);
    CGradientProgressCtrl* bar = addBar(layout, "Progress1067", this);
    nameLine_ = textLine("Text1064", this);
    targetLine_ = textLine("Text1066", this);
    layout->addWidget(nameLine_);
    layout->addWidget(targetLine_);
    auto [start, exit] = addButtons(layout, QStringLiteral("&Start"), QStringLiteral("&Ok"), this);
    setControls(bar, start, exit);
}

void CProgressCopyTo::breathe() {
    pauseThenBreathe();
}

CProgressDialog::Outcome CProgressCopyTo::runEntry(int k) {
    const ItemWorkEntry& entry = entries_[static_cast<size_t>(k)];
    const QByteArray folder = folder_.toUtf8();
    const transfer_result result =
        engine_export_item(entry.slot, entry.item_id, folder.constData(), policy_);
    Outcome outcome;
    outcome.name = QString::fromStdString(entry.displayName());
    // A name passed over by the policy is the user's choice, not a failure.
    if (result.status == kTransferSkipped) return outcome;
    nameLine_->setText(outcome.name);
    targetLine_->setText(QString::fromUtf8(result.path));
    if (result.status != kTransferDone) {
        outcome.failed = true;
        outcome.reason = reasonOf(result);
    }
    return outcome;
}

QString CProgressCopyTo::reportHeading(int failed, int total) const {
    return QStringLiteral("%1 of %2 items could not be copied:").arg(failed).arg(total);
}

}  // namespace lorvex
