// The "Class" and "Album" pages of the filter bar: the classes (albums) of
// the open databases as a grid of check boxes. In Filter mode the boxes
// choose what the grid shows (one MSG_FILTER per click, carrying every
// name); in Setting mode they show the current item's membership and change
// it for the selected items (one MSG_MEMBERSHIP_SET per changed box). The
// pane keeps only names and check states; the engine holds the tables.
// One widget class serves both pages; LabelPaneKind holds what differs.
// The pane registers with the hub while it exists. UI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine_records.h"
#include "hub/message_hub.h"
#include "ui/filter_ui/label_list.h"

class QAction;
class QCheckBox;
class QMenu;
class QScrollArea;

namespace lorvex {

// Everything in which the class page and the album page differ.
struct LabelPaneKind {
    const char* objectName;
    int32_t filterKind;      // filter_request kind and selection_tags_query kind
    int32_t membershipKind;  // membership_request kind
    filter_entry* filter_request::*filterEntries;
    // The part of the notices and of the selection query this page reads.
    int32_t label_notice::*noticeCount;
    notice_name* label_notice::*noticeNames;
    int32_t item_info_notice::*infoCount;
    info_entry (item_info_notice::*infoEntries)[kMaxLabels];
    int32_t selection_tags_query::*tagCount;
    int32_t selection_tags_query::*tagRoom;
    selection_tag* selection_tags_query::*tags;
    // Context menu of Setting mode.
    const char* menuTitle;
    int createCommand;
    const char* createText;
    const char* deleteMenuText;
    int placeholderCommand;
};

extern const LabelPaneKind kClassPaneKind;
extern const LabelPaneKind kAlbumPaneKind;

class CFilterLabelPane : public QWidget {
    Q_OBJECT
  public:
    // Each box is this wide and high, in columns this far apart, in rows
    // this far apart, indented this far in its column.
    static constexpr int kBoxWidth = 180;
    static constexpr int kBoxHeight = 20;
    static constexpr int kColumnWidth = 185;
    static constexpr int kRowHeight = 25;
    static constexpr int kBoxIndent = 5;

    // Adds a command entry to a menu, routed and enabled like the main
    // window's own entries (CMainFrame::addMenuCommand). Without one the
    // context menu's entries are disabled.
    using CommandEntryMaker = std::function<QAction*(QMenu* menu, int id, const QString& text)>;

    // hub may be null: then nothing is received or sent.
    CFilterLabelPane(const LabelPaneKind& kind, MessageHub* hub, QWidget* parent = nullptr);
    ~CFilterLabelPane() override;

    void setCommandEntryMaker(CommandEntryMaker maker);

    int32_t mode() const { return mode_; }  // kModeFilter or kModeSetting
    // The boxes of the list on display, in display order.
    const std::vector<QCheckBox*>& boxes() const { return shown_->boxes; }

    // The Setting mode menu: "&Create ..." and the "Delete ..." submenu
    // with the names the thumbnail view reports for the selected item
    // (MSG_SELECTION_TAGS_QUERY) above its "..." entry. Null in Filter
    // mode. The caller owns the menu.
    QMenu* buildContextMenu();

    void OnMessage(uint32_t code, void* record);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // One name list with the boxes that show it.
    struct BoxGrid {
        LabelNameList names;
        std::vector<QCheckBox*> boxes;
        void (CFilterLabelPane::*onClick)();
        bool enabled = true;
    };

    void onTagsChanged(const label_notice* notice);
    void onItemInfo(const item_info_notice* notice);
    void onEditMode(const EditModeNote* note);
    void onViewSwitched(const ViewSwitchNote* note);
    void onFilterClick();
    void onSettingClick();

    void showGrid(BoxGrid* grid);
    void rebuildBoxes(BoxGrid* grid);
    void destroyBoxes(BoxGrid* grid);
    void layoutBoxes();

    const LabelPaneKind& kind_;
    MessageHub* hub_;
    CommandEntryMaker makeEntry_;
    QScrollArea* scroll_;
    QWidget* area_;  // holds the boxes; as wide as the pane's client area
    BoxGrid filter_;
    BoxGrid setting_;
    BoxGrid* shown_ = &filter_;
    int32_t mode_ = kModeFilter;
    std::unique_ptr<ForwardingReceiver<CFilterLabelPane>> receiver_;
};

// The "Class" page.
class CFilter_Class final : public CFilterLabelPane {
    Q_OBJECT
  public:
    explicit CFilter_Class(MessageHub* hub, QWidget* parent = nullptr)
        : CFilterLabelPane(kClassPaneKind, hub, parent) {}
};

// The "Album" page.
class CFilter_album final : public CFilterLabelPane {
    Q_OBJECT
  public:
    explicit CFilter_album(MessageHub* hub, QWidget* parent = nullptr)
        : CFilterLabelPane(kAlbumPaneKind, hub, parent) {}
};

}  // namespace lorvex
