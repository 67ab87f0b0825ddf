// The thumbnail grid: one 100 x 100 cell picture and a label per entry of the
// document's current list. Labels appear at once; the loader's workers (one
// per core, thumbloader.h) make the cell pictures, those on screen first, and
// the UI thread collects finished cells as they come. The workers never touch
// a widget or the document: they work on a snapshot taken when the run
// starts, and results of an older run are dropped. Widget members: UI thread
// only.
#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_records.h"
#include "hub/message_hub.h"
#include "ui/thumbloader.h"

class QSocketNotifier;

namespace lorvex {

class FolderThumbnailBatch;

// What one loader run works on, taken on the UI thread at its start.
struct ThumbSnapshot {
    int32_t sourceMode = 0;  // 1 folder, 2 database
    std::vector<std::string> labels;
    std::vector<std::string> paths;                  // folder mode: on-disk full paths
    std::vector<std::pair<int32_t, int32_t>> items;  // database mode: (slot, item id)
    // New thumbnail cache rows of the run (folder mode); the loader flushes
    // it when its last worker ends.
    std::shared_ptr<FolderThumbnailBatch> batch;
    int count() const { return static_cast<int>(labels.size()); }
};

// Result of making one thumbnail.
enum class ThumbResult { kMade, kPassedOver, kEndRun };

class ThumbGridModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit ThumbGridModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces every label; every cell shows the shared blank picture.
    void reset(const std::vector<std::string>& labels);
    // Cells are kept at 24 bits a pixel (kCellFormat): 30 KB each, the
    // grid's memory for thousands of pictures.
    void setCell(int position, const QImage& cell);
    const QImage& cell(int position) const;
    bool isBlank(int position) const;
    static const QImage& blankCell();

  private:
    std::vector<QString> labels_;
    std::vector<QImage> cells_;
};

class CThumbView : public QListView {
    Q_OBJECT
  public:
    static constexpr int kCellSide = 100;
    static constexpr QImage::Format kCellFormat = QImage::Format_RGB888;
    // How often the UI thread collects finished cells during a run when the
    // loader cannot wake it (no eventfd).
    static constexpr int kDrainIntervalMs = 15;
    // After collecting cells, the UI thread waits this long before it
    // listens for the next ones: cells arrive in batches of a frame or so,
    // and the grid repaints once a batch instead of once a cell.
    static constexpr int kCollectPauseMs = 8;

    class Host {
      public:
        virtual ~Host() = default;
        // Fills the snapshot of the document's current list; false when
        // there is no list.
        virtual bool takeSnapshot(ThumbSnapshot* snapshot) = 0;
        // Makes the thumbnail of one position and its offset in the cell.
        // Called on the loader's workers, several at once; must not touch
        // widgets.
        virtual ThumbResult makeThumbnail(const ThumbSnapshot& snapshot, int position,
                                          QImage* thumbnail, QPoint* offset) = 0;
        // The item at position became the current one / one hit is to be
        // counted for it.
        virtual void itemBecameCurrent(int position) = 0;
        virtual void countHit(int position) = 0;
        // Double-click on an item: the main area switches to the picture
        // view (announced with MSG_VIEW_SWITCHED).
        virtual void openPictureView() = 0;
        // Selection changed: enable states need a refresh.
        virtual void selectionChanged() = 0;
        // Context menu: fill with the item menu (hasSelection) or the sort
        // menu, then run the chosen command.
        virtual void showContextMenu(const QPoint& globalPos, bool hasSelection) = 0;
        // MSG_SELECTION_TAGS_QUERY from a filter pane.
        virtual void answerSelectionTags(selection_tags_query* query) = 0;
    };

    CThumbView(Host* host, MessageHub* hub, QWidget* parent = nullptr);
    ~CThumbView() override;

    // Stops a running loader, then starts a new run over the current list.
    void startLoading();
    // Sets the stop flag and joins the loader; no nested event loop.
    void stopLoading();
    bool isLoading() const;
    int runNumber() const { return run_; }

    ThumbGridModel* gridModel() const { return model_; }
    std::vector<int32_t> selectedPositions() const;

    // Draws the 100 x 100 cell picture (kCellFormat) of a thumbnail placed
    // at offset, with ratio device pixels per pixel (the thumbnail is scaled
    // smoothly to them; the frame stays one pixel wide).
    static QImage drawCell(const QImage& thumbnail, QPoint offset, qreal ratio = 1.0);

    void OnMessage(uint32_t code, void* record);

  signals:
    // Emitted on the UI thread when a run has drawn every cell it could.
    void loadFinished(int run);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Takes the loader's finished cells into the grid.
    void drainResults();
    void onCellReady(int run, int position, const QImage& cell);
    void onRunDone(int run);
    void onCurrentChanged(const QModelIndex& current);
    // Tells the loader which positions are on screen.
    void updateVisibleRange();

    Host* host_;
    MessageHub* hub_;
    ThumbGridModel* model_;
    ThumbLoader loader_;
    QSocketNotifier* wakeNotifier_ = nullptr;  // null without an eventfd
    QTimer drainTimer_;
    QTimer collectPause_;  // single shot: turns wakeNotifier_ back on
    int run_ = 0;
    int lastNotified_ = -1;
    std::unique_ptr<ForwardingReceiver<CThumbView>> receiver_;
};

}  // namespace lorvex
