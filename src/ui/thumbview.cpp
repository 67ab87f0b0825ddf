// Loader runs. startLoading() stops the previous run (stop flag + join of
// every worker), takes a snapshot of the list on the UI thread, shows every
// label with the shared blank cell, and starts the loader's workers over the
// snapshot, the positions on screen first. Each finished cell is queued,
// tagged with its run number; the loader's eventfd wakes the UI thread,
// which takes the queue and drops cells of any run but the latest, then
// stops listening for kCollectPauseMs so that cells come in batches and
// the grid is not repainted once a cell. The
// workers never call into Qt's event system or touch a widget, and never
// wait for the UI thread, so joining them from the UI thread cannot hang.
#include "ui/thumbview.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QSocketNotifier>
#include <algorithm>
#include <cstring>

#include "engine/codec.h"
#include "hub/messages.h"
#include "ui/thumbsource.h"

namespace lorvex {
namespace {

constexpr QRgb kCellGrey = qRgb(100, 100, 100);
const QColor kCellBack(kCellGrey);
const QColor kCellFrame(192, 192, 192);

}  // namespace

ThumbGridModel::ThumbGridModel(QObject* parent) : QAbstractListModel(parent) {}

int ThumbGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(labels_.size());
}

QVariant ThumbGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(labels_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return labels_[index.row()];
    if (role == Qt::DecorationRole) return cells_[index.row()];
    return {};
}

const QImage& ThumbGridModel::blankCell() {
    static const QImage blank = [] {
        QImage image(CThumbView::kCellSide, CThumbView::kCellSide, CThumbView::kCellFormat);
        image.fill(Qt::white);
        return image;
    }();
    return blank;
}

void ThumbGridModel::reset(const std::vector<std::string>& labels) {
    beginResetModel();
    labels_.clear();
    labels_.reserve(labels.size());
    for (const std::string& label : labels) labels_.push_back(QString::fromUtf8(label));
    // Every blank cell shares one image.
    cells_.assign(labels.size(), blankCell());
    endResetModel();
}

void ThumbGridModel::setCell(int position, const QImage& cell) {
    if (position < 0 || position >= static_cast<int>(cells_.size())) return;
    cells_[position] = cell.format() == CThumbView::kCellFormat
                           ? cell
                           : cell.convertToFormat(CThumbView::kCellFormat);
    QModelIndex at = index(position);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

const QImage& ThumbGridModel::cell(int position) const {
    if (position < 0 || position >= static_cast<int>(cells_.size())) return blankCell();
    return cells_[position];
}

bool ThumbGridModel::isBlank(int position) const {
    return cell(position).cacheKey() == blankCell().cacheKey();
}

CThumbView::CThumbView(Host* host, MessageHub* hub, QWidget* parent)
    : QListView(parent), host_(host), hub_(hub), model_(new ThumbGridModel(this)) {
    setObjectName(QStringLiteral("CThumbView"));
    codec_init();  // before the loader's workers decode
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setIconSize(QSize(kCellSide, kCellSide));
    setGridSize(QSize(kCellSide + 24, kCellSide + 34));
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionRectVisible(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(model_);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { onCurrentChanged(current); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { host_->selectionChanged(); });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) host_->openPictureView();
    });

    if (loader_.wakeFd() >= 0) {
        wakeNotifier_ = new QSocketNotifier(loader_.wakeFd(), QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, &CThumbView::drainResults);
        collectPause_.setSingleShot(true);
        collectPause_.setInterval(kCollectPauseMs);
        // Back on: a result queued meanwhile left the descriptor readable.
        connect(&collectPause_, &QTimer::timeout, this,
                [this] { wakeNotifier_->setEnabled(true); });
    } else {
        drainTimer_.setInterval(kDrainIntervalMs);
        connect(&drainTimer_, &QTimer::timeout, this, &CThumbView::drainResults);
    }
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CThumbView::updateVisibleRange);

    receiver_ = std::make_unique<ForwardingReceiver<CThumbView>>(this, &CThumbView::OnMessage);
    receiver_->only(MSG_SELECTION_TAGS_QUERY, MSG_SELECTION_QUERY);
    if (hub_ != nullptr) (void)hub_->Register(receiver_.get());
}

CThumbView::~CThumbView() {
    if (hub_ != nullptr) (void)hub_->Unregister(receiver_.get());
    receiver_.reset();
    stopLoading();
    // The notifier goes before the loader closes the descriptor it watches.
    collectPause_.stop();
    delete wakeNotifier_;
    wakeNotifier_ = nullptr;
}

bool CThumbView::isLoading() const {
    return loader_.running();
}

void CThumbView::stopLoading() {
    loader_.stop();
}

void CThumbView::startLoading() {
    stopLoading();
    // Whatever the stopped run left behind is stale.
    (void)loader_.take();
    ++run_;
    lastNotified_ = -1;
    auto snapshot = std::make_shared<ThumbSnapshot>();
    if (!host_->takeSnapshot(snapshot.get())) snapshot = std::make_shared<ThumbSnapshot>();
    model_->reset(snapshot->labels);
    if (snapshot->count() == 0) {
        emit loadFinished(run_);
        return;
    }
    updateVisibleRange();
    Host* host = host_;
    const qreal ratio = devicePixelRatioF();
    auto make = [host, snapshot, ratio](int position, QImage* cell) {
        QImage thumbnail;
        QPoint offset;
        const ThumbResult result = host->makeThumbnail(*snapshot, position, &thumbnail, &offset);
        if (result == ThumbResult::kEndRun) return ThumbLoader::Outcome::kEndRun;
        if (result != ThumbResult::kMade || thumbnail.isNull()) return ThumbLoader::Outcome::kNone;
        *cell = drawCell(thumbnail, offset, ratio);
        return ThumbLoader::Outcome::kCell;
    };
    // The run's new cache rows are stored before the next run can look.
    auto finish = [snapshot] {
        if (snapshot->batch) snapshot->batch->flush();
    };
    if (wakeNotifier_ == nullptr) {
        drainTimer_.start();
    } else {
        collectPause_.stop();
        wakeNotifier_->setEnabled(true);
    }
    loader_.start(run_, snapshot->count(), std::move(make), std::move(finish));
}

void CThumbView::drainResults() {
    bool ended = false;
    for (ThumbLoader::Result& result : loader_.take()) {
        if (result.position < 0) {
            if (result.run == run_) {
                drainTimer_.stop();
                ended = true;
            }
            onRunDone(result.run);
        } else {
            onCellReady(result.run, result.position, result.cell);
        }
    }
    if (wakeNotifier_ != nullptr && !ended && loader_.running()) {
        wakeNotifier_->setEnabled(false);
        collectPause_.start();
    }
}

void CThumbView::updateVisibleRange() {
    const int n = model_->rowCount();
    const QSize grid = gridSize();
    if (n == 0 || grid.width() <= 0 || grid.height() <= 0) return;
    // Cells sit on a fixed grid, left to right and then down; the scroll
    // bar counts pixels. One line more on each side covers a partial line.
    const int perLine = std::max(1, viewport()->width() / grid.width());
    const int firstLine = std::max(0, verticalScrollBar()->value() / grid.height() - 1);
    const int lines = viewport()->height() / grid.height() + 3;
    loader_.setVisible(firstLine * perLine, std::min(n - 1, (firstLine + lines) * perLine - 1));
}

void CThumbView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateVisibleRange();
}

namespace {

// The common cell, written straight into its 24-bit pixels: an opaque
// thumbnail at one device pixel per pixel, inside the cell. The same
// pixels as the painter's way below, at a fraction of its cost (the warm
// grid's cells are mostly this).
bool fillCellDirect(const QImage& thumbnail, QPoint offset, QImage* out) {
    const int side = CThumbView::kCellSide;
    if (thumbnail.format() != QImage::Format_RGB32 || offset.x() < 0 || offset.y() < 0 ||
        offset.x() + thumbnail.width() > side || offset.y() + thumbnail.height() > side) {
        return false;
    }
    static_assert(qRed(kCellGrey) == qGreen(kCellGrey) && qGreen(kCellGrey) == qBlue(kCellGrey));
    QImage cell(side, side, CThumbView::kCellFormat);
    if (cell.isNull()) return false;
    // The background is one grey: every byte the same.
    std::memset(cell.bits(), qRed(kCellGrey), static_cast<size_t>(cell.sizeInBytes()));
    // 32 to 24 bits by hand: Qt's own conversion to RGB888 goes through its
    // generic path, several times slower on these small pictures.
    const int w = thumbnail.width();
    for (int y = 0; y < thumbnail.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(thumbnail.constScanLine(y));
        uchar* to = cell.scanLine(offset.y() + y) + 3 * offset.x();
        for (int x = 0; x < w; ++x) {
            to[3 * x] = static_cast<uchar>(qRed(from[x]));
            to[3 * x + 1] = static_cast<uchar>(qGreen(from[x]));
            to[3 * x + 2] = static_cast<uchar>(qBlue(from[x]));
        }
    }
    const uchar frame[3] = {static_cast<uchar>(kCellFrame.red()),
                            static_cast<uchar>(kCellFrame.green()),
                            static_cast<uchar>(kCellFrame.blue())};
    auto put = [&](int x, int y) { std::memcpy(cell.scanLine(y) + 3 * x, frame, 3); };
    for (int k = 0; k < side; ++k) {
        put(k, 0);
        put(k, side - 1);
        put(0, k);
        put(side - 1, k);
    }
    *out = std::move(cell);
    return true;
}

}  // namespace

QImage CThumbView::drawCell(const QImage& thumbnail, QPoint offset, qreal ratio) {
    if (QImage direct; ratio == 1.0 && fillCellDirect(thumbnail, offset, &direct)) return direct;
    QImage cell(QSize(kCellSide, kCellSide) * ratio, QImage::Format_RGB32);
    cell.setDevicePixelRatio(ratio);
    cell.fill(kCellBack);
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, ratio != 1.0);
    painter.drawImage(QRect(offset, thumbnail.size()), thumbnail);
    painter.setPen(QPen(kCellFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.5, 0.5, kCellSide - 1, kCellSide - 1));
    painter.end();
    return cell.convertToFormat(kCellFormat);
}

void CThumbView::onCellReady(int run, int position, const QImage& cell) {
    if (run != run_) return;  // a cell of a run that was stopped
    model_->setCell(position, cell);
}

void CThumbView::onRunDone(int run) {
    if (run != run_) return;
    viewport()->update();
    emit loadFinished(run);
}

void CThumbView::onCurrentChanged(const QModelIndex& current) {
    if (!current.isValid()) return;
    const int position = current.row();
    if (position != lastNotified_) {
        host_->countHit(position);
        lastNotified_ = position;
    }
    host_->itemBecameCurrent(position);
}

std::vector<int32_t> CThumbView::selectedPositions() const {
    std::vector<int32_t> positions;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        positions.push_back(index.row());
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

void CThumbView::OnMessage(uint32_t code, void* record) {
    if (record == nullptr) return;
    if (code == MSG_SELECTION_TAGS_QUERY) {
        auto* query = static_cast<selection_tags_query*>(record);
        if (query->magic == kSelectionTagsMagic) host_->answerSelectionTags(query);
        return;
    }
    if (code != MSG_SELECTION_QUERY) return;
    auto* query = static_cast<SelectionQuery*>(record);
    if (query->magic != kSelectionQueryMagic || query->positions != nullptr) return;
    std::vector<int32_t> positions = selectedPositions();
    query->count = static_cast<int32_t>(positions.size());
    if (positions.empty()) return;
    query->positions = new int32_t[positions.size()];
    std::copy(positions.begin(), positions.end(), query->positions);
}

void CThumbView::contextMenuEvent(QContextMenuEvent* event) {
    host_->showContextMenu(event->globalPos(), !selectionModel()->selectedIndexes().isEmpty());
    event->accept();
}

}  // namespace lorvex
