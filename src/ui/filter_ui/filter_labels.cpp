// The pane keeps two name lists: the filter list (the union of the names of
// every open database, with how many times each was announced) and the
// setting list (the names of the current item's database, checked where the
// item is a member). The mode decides which list has boxes; the other has
// none. Boxes are made when their list is rebuilt and only moved when the
// pane is resized. A box is hidden at once and deleted later, because a
// rebuild may run inside a box's own click.
//
// Check states live in the list entries. A Filter mode click copies every
// box into its entry and sends them all, so the engine always gets the whole
// picture; a Setting mode click sends one membership change per box that no
// longer matches its entry. Filter boxes are disabled while the picture view
// is shown: a filter reloads the list under the picture.
#include "ui/filter_ui/filter_labels.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "shell/commands.h"

namespace lorvex {

// Member pointers choose the class fields of the shared notice, request and query records, so one
// pane class serves both kinds of label.
const LabelPaneKind kClassPaneKind = {
    .objectName = "CFilter_Class",
    .filterKind = kFilterClass,
    .membershipKind = kMembershipClass,
    .filterEntries = &filter_request::classes,
    .noticeCount = &label_notice::class_count,
    .noticeNames = &label_notice::classes,
    .infoCount = &item_info_notice::class_count,
    .infoEntries = &item_info_notice::classes,
    .tagCount = &selection_tags_query::class_count,
    .tagRoom = &selection_tags_query::class_room,
    .tags = &selection_tags_query::classes,
    .menuTitle = "Filter Class",
    .createCommand = ID_CREATE_CLASS,
    .createText = "&Create Class",
    .deleteMenuText = "Delete Class",
    .placeholderCommand = ID_DELETE_CLASS_PLACEHOLDER,
};

// Differs from kClassPaneKind only in names, kinds, member pointers and command ids.
const LabelPaneKind kAlbumPaneKind = {
    .objectName = "CFilter_album",
    .filterKind = kFilterAlbum,
    .membershipKind = kMembershipAlbum,
    .filterEntries = &filter_request::albums,
    .noticeCount = &label_notice::album_count,
    .noticeNames = &label_notice::albums,
    .infoCount = &item_info_notice::album_count,
    .infoEntries = &item_info_notice::albums,
    .tagCount = &selection_tags_query::album_count,
    .tagRoom = &selection_tags_query::album_room,
    .tags = &selection_tags_query::albums,
    .menuTitle = "Filter Album",
    .createCommand = ID_CREATE_ALBUM,
    .createText = "&Create Album",
    .deleteMenuText = "Delete Album",
    .placeholderCommand = ID_DELETE_ALBUM_PLACEHOLDER,
};

namespace {

// A name from a fixed 64-byte field, never read past the field.
size_t fieldLength(const char (&name)[kLabelNameSize]) {
    // When the field holds no zero byte, strnlen stops at kLabelNameSize, so a full field gives
    // length 64.
    return strnlen(name, kLabelNameSize);
}

QString boxCaption(const LabelNameList::Entry& entry) {
    QString name = QString::fromUtf8(entry.name, static_cast<qsizetype>(entry.length()));
    // An ampersand is a letter of the name, not a keyboard mnemonic.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // For example, a name A&B announced twice is captioned "A&&B [2]", which Qt shows as A&B [2].
    return QStringLiteral("%1 [%2]").arg(name).arg(entry.references);
}

bool countInRange(int32_t count) {
    // kMaxLabels itself passes; it is also the size of the local arrays in onFilterClick and
    // buildContextMenu.
    return count >= 0 && count <= kMaxLabels;
}

}  // namespace

CFilterLabelPane::CFilterLabelPane(const LabelPaneKind& kind, MessageHub* hub, QWidget* parent)
    : QWidget(parent), kind_(kind), hub_(hub) {
    setObjectName(QString::fromLatin1(kind_.objectName));
    // Each grid carries its own click handler as a member pointer; rebuildBoxes connects every new
    // box to it.
    filter_.onClick = &CFilterLabelPane::onFilterClick;
    setting_.onClick = &CFilterLabelPane::onSettingClick;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // Made without a parent; setWidget hands it to the scroll area.
    area_ = new QWidget;
    area_->setObjectName(QStringLiteral("BoxArea"));
    // At least one column, scrolled sideways when the pane is narrower.
    area_->setMinimumWidth(kColumnWidth);
    // Resizes of the area reach eventFilter, which lays the shown boxes out again.
    area_->installEventFilter(this);
    scroll_->setWidget(area_);
    layout->addWidget(scroll_);

    // Only these four codes are forwarded to OnMessage.
    receiver_ =
        std::make_unique<ForwardingReceiver<CFilterLabelPane>>(this, &CFilterLabelPane::OnMessage);
    receiver_->only(MSG_TAGS_CHANGED, MSG_ITEM_INFO, MSG_EDIT_MODE, MSG_VIEW_SWITCHED);
    if (hub_ != nullptr) (void)hub_->Register(receiver_.get());
}

CFilterLabelPane::~CFilterLabelPane() {
    // Unregistered before reset, so the hub is no longer handed a receiver that has been freed.
    if (hub_ != nullptr) (void)hub_->Unregister(receiver_.get());
    receiver_.reset();
}

void CFilterLabelPane::setCommandEntryMaker(CommandEntryMaker maker) {
    makeEntry_ = std::move(maker);
}

// ---- messages ----

void CFilterLabelPane::OnMessage(uint32_t code, void* record) {
    // Each handler checks its record's magic before it trusts the cast.
    if (record == nullptr) return;
    switch (code) {
        case MSG_TAGS_CHANGED:
            onTagsChanged(static_cast<const label_notice*>(record));
            break;
        case MSG_ITEM_INFO:
            onItemInfo(static_cast<const item_info_notice*>(record));
            break;
        case MSG_EDIT_MODE:
            onEditMode(static_cast<const EditModeNote*>(record));
            break;
        case MSG_VIEW_SWITCHED:
            onViewSwitched(static_cast<const ViewSwitchNote*>(record));
            break;
        default:
            break;
    }
}

void CFilterLabelPane::onTagsChanged(const label_notice* notice) {
    if (notice->magic != kLabelNoticeMagic) return;
    if (notice->kind != kLabelsAdded && notice->kind != kLabelsRemoved) return;
    const int32_t count = notice->*kind_.noticeCount;
    const notice_name* names = notice->*kind_.noticeNames;
    // A count out of range, or a non-empty count with null names, drops the whole notice.
    if (!countInRange(count) || (count > 0 && names == nullptr)) return;
    bool changed = false;
    for (int32_t i = 0; i < count; ++i) {
        const notice_name& n = names[i];
        const size_t length = fieldLength(n.name);
        // changed becomes true if any add or remove reports a change. Added names start unchecked.
        // In Setting mode the list is updated, but no boxes are built until showGrid.
        changed |= notice->kind == kLabelsAdded ? filter_.names.add(n.name, length, false)
                                                : filter_.names.remove(n.name, length);
    }
    if (changed && mode_ == kModeFilter) rebuildBoxes(&filter_);
}

void CFilterLabelPane::onItemInfo(const item_info_notice* notice) {
    if (notice->magic != kItemInfoMagic) return;
    const int32_t count = notice->*kind_.infoCount;
    if (!countInRange(count)) return;
    const info_entry* entries = notice->*kind_.infoEntries;
    // Every item info notice replaces the setting list whole.
    setting_.names.clear();
    for (int32_t i = 0; i < count; ++i) {
        const info_entry& e = entries[i];
        // A length the field cannot hold names nothing this pane may list.
        if (e.length < 0 || e.length > static_cast<int32_t>(kLabelNameSize)) continue;
        (void)setting_.names.add(e.name, fieldLength(e.name), e.member == 1);
    }
    if (mode_ == kModeSetting) rebuildBoxes(&setting_);
}

void CFilterLabelPane::onEditMode(const EditModeNote* note) {
    if (note->magic != kEditModeMagic) return;
    // Any other mode value is ignored, and the mode and boxes stay as they are.
    if (note->mode == kModeFilter) {
        mode_ = kModeFilter;
        showGrid(&filter_);
    } else if (note->mode == kModeSetting) {
        mode_ = kModeSetting;
        showGrid(&setting_);
    }
}

void CFilterLabelPane::onViewSwitched(const ViewSwitchNote* note) {
    if (note->magic != kViewSwitchMagic) return;
    if (note->target != kTargetThumbnails && note->target != kTargetPicture) return;
    // filter_.enabled also reaches boxes built later, through rebuildBoxes.
    filter_.enabled = note->target == kTargetThumbnails;
    for (QCheckBox* box : filter_.boxes) box->setEnabled(filter_.enabled);
}

// ---- clicks ----

void CFilterLabelPane::onFilterClick() {
    LabelNameList& names = filter_.names;
    // The smaller of entries and boxes, so a list changed since the last rebuild is never indexed
    // past either.
    const int n = std::min<int>(names.count(), static_cast<int>(filter_.boxes.size()));
    filter_entry entries[kMaxLabels];
    for (int k = 0; k < n; ++k) {
        LabelNameList::Entry* entry = names.at(k);
        entry->checked = filter_.boxes[static_cast<size_t>(k)]->isChecked();
        entries[k].checksum = entry->checksum;
        std::memcpy(entries[k].name, entry->name, sizeof(entries[k].name));
        entries[k].name_length = 0;
        entries[k].selected = entry->checked ? 1 : 0;
    }
    filter_request request;
    request.kind = kind_.filterKind;
    request.count = n;
    // request points at the local entries array, which lives only until this function returns.
    request.*kind_.filterEntries = entries;
    if (hub_ != nullptr) hub_->Send(MSG_FILTER, &request);
}

void CFilterLabelPane::onSettingClick() {
    // The changes are collected first: sending may run any receiver.
    std::vector<membership_request> changes;
    LabelNameList& names = setting_.names;
    const int n = std::min<int>(names.count(), static_cast<int>(setting_.boxes.size()));
    for (int k = 0; k < n; ++k) {
        LabelNameList::Entry* entry = names.at(k);
        const bool checked = setting_.boxes[static_cast<size_t>(k)]->isChecked();
        // Only boxes that differ from their entry make a request. Every entry is updated before
        // any Send. For example, unticking one checked box out of three sends one request with set
        // 0.
        if (checked == entry->checked) continue;
        entry->checked = checked;
        membership_request request;
        request.kind = kind_.membershipKind;
        request.checksum = entry->checksum;
        std::memcpy(request.name, entry->name, sizeof(request.name));
        request.name_length = static_cast<int32_t>(entry->length());
        request.set = checked ? 1 : 0;
        changes.push_back(request);
    }
    // Without a hub the entries still take the new states.
    if (hub_ == nullptr) return;
    for (membership_request& request : changes) hub_->Send(MSG_MEMBERSHIP_SET, &request);
}

// ---- boxes ----

void CFilterLabelPane::showGrid(BoxGrid* grid) {
    // Only one grid has boxes at a time: the other grid's boxes are dropped before the shown grid
    // is rebuilt.
    BoxGrid* other = grid == &filter_ ? &setting_ : &filter_;
    destroyBoxes(other);
    shown_ = grid;
    rebuildBoxes(grid);
}

void CFilterLabelPane::destroyBoxes(BoxGrid* grid) {
    for (QCheckBox* box : grid->boxes) {
        // Hidden now, deleted later by the event loop, because this may run inside that box's own
        // click.
        box->hide();
        box->deleteLater();
    }
    grid->boxes.clear();
}

void CFilterLabelPane::rebuildBoxes(BoxGrid* grid) {
    destroyBoxes(grid);
    // A grid that is not shown keeps no boxes; its names wait for showGrid.
    if (grid != shown_) return;
    for (int k = 0; k < grid->names.count(); ++k) {
        const LabelNameList::Entry* entry = grid->names.at(k);
        auto* box = new QCheckBox(boxCaption(*entry), area_);
        box->setChecked(entry->checked);
        box->setEnabled(grid->enabled);
        box->resize(kBoxWidth, kBoxHeight);
        // The lambda captures the grid, not the box: the handler reads every box of that grid.
        connect(box, &QCheckBox::clicked, this, [this, grid] { (this->*grid->onClick)(); });
        grid->boxes.push_back(box);
    }
    layoutBoxes();
    for (QCheckBox* box : grid->boxes) box->show();
}

void CFilterLabelPane::layoutBoxes() {
    // For example, an area 3.5 columns wide gives 3 columns; 7 boxes then fill rows 0 to 2, with
    // box 6 at column 0, row 2.
    const int columns = std::max(1, area_->width() / kColumnWidth);
    const int count = static_cast<int>(shown_->boxes.size());
    for (int k = 0; k < count; ++k) {
        const int column = k % columns;
        const int row = k / columns;
        shown_->boxes[static_cast<size_t>(k)]->move(kColumnWidth * column + kBoxIndent,
                                                    kRowHeight * row);
    }
    // Rounds up, so a partly filled last row still counts: 7 boxes in 3 columns give 3 rows of
    // minimum height.
    const int rows = (count + columns - 1) / columns;
    area_->setMinimumHeight(rows * kRowHeight);
}

bool CFilterLabelPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) layoutBoxes();
    // The event is always passed on; the filter never consumes it.
    return QWidget::eventFilter(watched, event);
}

// ---- context menu ----

QMenu* CFilterLabelPane::buildContextMenu() {
    // Only Setting mode has a menu; otherwise null, and contextMenuEvent shows nothing.
    if (mode_ != kModeSetting) return nullptr;
    auto addCommand = [this](QMenu* to, int id, const QString& text) {
        // Without a maker, each entry is a disabled action that carries the command id as its
        // data.
        if (makeEntry_) return makeEntry_(to, id, text);
        QAction* action = to->addAction(text);
        action->setData(id);
        action->setEnabled(false);
        return action;
    };
    selection_tag tags[kMaxLabels] = {};
    selection_tags_query query;
    query.kind = kind_.filterKind;
    // A receiver may fill up to kMaxLabels tags into the local array; its reported count is
    // clamped to 0..kMaxLabels before use.
    query.*kind_.tagRoom = kMaxLabels;
    query.*kind_.tags = tags;
    if (hub_ != nullptr) hub_->Send(MSG_SELECTION_TAGS_QUERY, &query);
    const int32_t count = std::clamp(query.*kind_.tagCount, 0, kMaxLabels);

    auto* menu = new QMenu(QString::fromLatin1(kind_.menuTitle), this);
    addCommand(menu, kind_.createCommand, QString::fromLatin1(kind_.createText));
    QMenu* remove = menu->addMenu(QString::fromLatin1(kind_.deleteMenuText));
    for (int32_t i = 0; i < count; ++i) {
        const selection_tag& tag = tags[i];
        QString name = QString::fromUtf8(tag.name, static_cast<qsizetype>(fieldLength(tag.name)));
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        addCommand(remove, tag.command_id, name);
    }
    // The "..." entry always closes the delete submenu, even when no tags came back.
    addCommand(remove, kind_.placeholderCommand, QStringLiteral("..."));
    return menu;
}

void CFilterLabelPane::contextMenuEvent(QContextMenuEvent* event) {
    // The unique_ptr deletes the menu after exec returns, even though the pane is its parent.
    std::unique_ptr<QMenu> menu(buildContextMenu());
    if (menu != nullptr) menu->exec(event->globalPos());
    // The event is accepted whether or not a menu was shown.
    event->accept();
}

}  // namespace lorvex
