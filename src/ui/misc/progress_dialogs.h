// The modal dialogs that walk a work list one entry at a time after the user
// presses Start: "Add to priv Database" (pictures or items into a private
// database), "Delete for database" and "Copy to " (items out to a folder).
// Each entry has a result of its own (a call of engine/transfer.h; files
// added from disk go through one grouped add, engine/add_run.h, whose
// entries are settled a group at a time); a run that had failures ends
// with a short report of them (how many, which names, and why). The dialogs borrow the engine and
// own their work lists. UI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/add_run.h"
#include "engine/transfer.h"
#include "hub/messages.h"

class QLabel;
class QPushButton;

namespace lorvex {

class CGradientProgressCtrl;
class db_engine;

// One selected database item of a delete or copy-out run, taken from the
// grid when the command starts.
struct ItemWorkEntry {
    int32_t position = 0;  // grid position
    int32_t slot = 0;
    int32_t item_id = 0;
    char name[kMaxPath] = {};  // the item's name record, NUL-padded
    int32_t name_length = 0;   // length of the name record as the engine gave it
    std::string displayName() const;
};

// The shared run: Start walks the list, the bar shows the entries done.
class CProgressDialog : public QDialog {
    Q_OBJECT
  public:
    // At most this many failed names are listed in the closing report.
    static constexpr int kReportedNames = 12;

    // The Start button: runs every entry once (again after a finished run).
    // Does nothing without work or while a run is going on.
    void start();
    bool running() const { return running_; }
    int entryCount() const { return count_; }
    CGradientProgressCtrl* progressBar() const { return bar_; }

    // Exit: during a run the dialog closes when the run has ended; the
    // delete dialog stops before its next entry.
    void reject() override;

    // The text of the closing report: heading, then one "name: reason" line
    // per failure (the first kReportedNames), then how many more failed.
    struct Failure {
        QString name;
        QString reason;
    };
    static QString failureReport(const QString& heading, const std::vector<Failure>& failures);

  signals:
    // Entry k was handled and the bar moved to k + 1.
    void entryDone(int k);
    void runFinished(int done, int failed);

  protected:
    struct Outcome {
        bool failed = false;
        QString name;
        QString reason;
    };

    CProgressDialog(const QString& title, int count, QWidget* parent);
    // The dialog's own layout pieces, set up by each kind.
    void setControls(CGradientProgressCtrl* bar, QPushButton* startButton, QPushButton* exitButton);
    // Called before each entry: keep the window alive between entries.
    virtual void breathe() = 0;
    virtual Outcome runEntry(int k) = 0;
    // Around each run, inside its EntryRun: work a kind keeps for one run.
    virtual void beginRun() {}
    virtual void endRun() {}
    // True when entry k's work is already done and settled (a grouped add
    // commits several entries at once): a run asked to stop still counts
    // and shows such entries before it ends.
    virtual bool entrySettled(int k) const {
        (void)k;
        return false;
    }
    // "%1 of %2 pictures could not be added:"
    virtual QString reportHeading(int failed, int total) const = 0;

    // Set by Exit of the delete dialog and by the closing of the databases:
    // the run ends before its next entry.
    bool stopRequested_ = false;

  private:
    int count_;
    bool running_ = false;
    bool closeRequested_ = false;
    CGradientProgressCtrl* bar_ = nullptr;
    QPushButton* startButton_ = nullptr;
};

// "Add to priv Database": files from disk (mode 1) or items of open
// databases (mode 2) into the database of target slot.
class CProgressAddToPrivDb : public CProgressDialog {
    Q_OBJECT
  public:
    static constexpr int kModeFiles = 1;
    static constexpr int kModeItems = 2;

    CProgressAddToPrivDb(db_engine* engine, int32_t targetSlot, std::vector<std::string> paths,
                         QWidget* parent = nullptr);
    CProgressAddToPrivDb(db_engine* engine, int32_t targetSlot,
                         std::vector<std::pair<int32_t, int32_t>> items, QWidget* parent = nullptr);

    int mode() const { return mode_; }
    int32_t targetSlot() const { return target_; }
    // Entries added by the runs so far.
    int added() const { return added_; }

  protected:
    void breathe() override;
    Outcome runEntry(int k) override;
    QString reportHeading(int failed, int total) const override;
    void beginRun() override;
    void endRun() override;
    bool entrySettled(int k) const override;

  private:
    void build();

    db_engine* engine_;
    int32_t target_;
    int mode_;
    std::vector<std::string> paths_;
    // Files mode: the run's grouped add and what it reported so far, by
    // entry (status kTransferDone or the reason of a failure).
    std::unique_ptr<AddFilesRun> addRun_;
    std::vector<std::optional<transfer_result>> settled_;
    std::vector<std::pair<int32_t, int32_t>> items_;
    QLabel* line_ = nullptr;
    int added_ = 0;
};

// "Delete for database": one item removed per entry; Exit stops the run.
class CProgressDelFromPrivDb : public CProgressDialog {
    Q_OBJECT
  public:
    CProgressDelFromPrivDb(db_engine* engine, std::vector<ItemWorkEntry> entries,
                           QWidget* parent = nullptr);
    // Exit sets the stop flag: a run ends before its next entry.
    void reject() override;

  protected:
    void breathe() override;
    Outcome runEntry(int k) override;
    QString reportHeading(int failed, int total) const override;

  private:
    db_engine* engine_;
    std::vector<ItemWorkEntry> entries_;
    QLabel* line_ = nullptr;
};

// "Copy to ": each item's picture written into folder under its stored
// name; policy is kExportRename or kExportSkip for names already taken.
class CProgressCopyTo : public CProgressDialog {
    Q_OBJECT
  public:
    CProgressCopyTo(std::vector<ItemWorkEntry> entries, QString folder, int32_t policy,
                    QWidget* parent = nullptr);

  protected:
    void breathe() override;
    Outcome runEntry(int k) override;
    QString reportHeading(int failed, int total) const override;

  private:
    std::vector<ItemWorkEntry> entries_;
    QString folder_;
    int32_t policy_;
    QLabel* nameLine_ = nullptr;
    QLabel* targetLine_ = nullptr;
};

}  // namespace lorvex
