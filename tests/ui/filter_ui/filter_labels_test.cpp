// The class and album pages driven through the hub as the engine, the
// document and the thumbnail view drive them: names counted across
// databases, the box grid, Filter mode requests, Setting mode membership
// changes, the Setting mode menu, the picture view switch and bad notices.
// Every behaviour runs on both pages, which differ only by their kind.
#include "ui/filter_ui/filter_labels.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <cstring>
#include <string>
#include <vector>

namespace lorvex {
namespace {

// What the pages send, copied while the message is delivered.
class Recorder : public MessageReceiver {
  public:
    // Copy of one filter request. The request's pointers are read only while the message is
    // delivered, so the entries are copied here.
    struct Filter {
        int32_t kind = 0;
        int32_t count = 0;
        bool classSlot = false;
        bool albumSlot = false;
        bool miscSlot = false;
        std::vector<filter_entry> entries;
    };
    std::vector<Filter> filters;
    std::vector<membership_request> memberships;
    // Answer to MSG_SELECTION_TAGS_QUERY: (command id, name).
    std::vector<std::pair<int32_t, std::string>> tags;
    int tagQueries = 0;
    int32_t lastTagKind = 0;

    void OnMessage(uint32_t code, void* record) override {
        // A null record is ignored for every code.
        if (record == nullptr) return;
        if (code == MSG_FILTER) {
            auto* r = static_cast<filter_request*>(record);
            Filter f;
            f.kind = r->kind;
            f.count = r->count;
            f.classSlot = r->classes != nullptr;
            f.albumSlot = r->albums != nullptr;
            f.miscSlot = r->misc != nullptr;
            // Entries come from whichever of the class or album slots is set, and count gives how
            // many there are.
            const filter_entry* e = r->classes != nullptr ? r->classes : r->albums;
            if (e != nullptr) f.entries.assign(e, e + r->count);
            filters.push_back(f);
        } else if (code == MSG_MEMBERSHIP_SET) {
            memberships.push_back(*static_cast<membership_request*>(record));
        } else if (code == MSG_SELECTION_TAGS_QUERY) {
            // Answers from tags into the part the query's kind asks for, writing at most its room
            // entries.
            auto* q = static_cast<selection_tags_query*>(record);
            ++tagQueries;
            lastTagKind = q->kind;
            const bool classes = q->kind == kLabelsOfClasses;
            selection_tag* out = classes ? q->classes : q->albums;
            const int32_t room = classes ? q->class_room : q->album_room;
            int32_t n = 0;
            for (const auto& [id, name] : tags) {
                if (n == room || out == nullptr) break;
                out[n] = selection_tag{};
                out[n].command_id = id;
                // Name bytes are copied without a terminator, so a name as long as the field
                // leaves none.
                std::memcpy(out[n].name, name.data(), name.size());
                out[n].length = static_cast<int32_t>(name.size());
                ++n;
            }
            (classes ? q->class_count : q->album_count) = n;
        }
    }
};

// Copies at most the field's size: a longer name is cut, and a full field gets no terminator.
notice_name noticeName(const std::string& name) {
    notice_name n;
    std::memcpy(n.name, name.data(), std::min(name.size(), sizeof(n.name)));
    return n;
}

// Reads up to the first NUL or the whole field, so a full field without a terminator still yields
// its name.
std::string entryName(const char (&field)[kLabelNameSize]) {
    return std::string(field, strnlen(field, kLabelNameSize));
}

// One page under test: its kind, and whether it reads the class or the album part of notices and
// requests.
struct PaneCase {
    const char* reason;
    const LabelPaneKind* kind;
    bool classes;  // the page reads the class part of notices
};

// Lets gtest print the case's reason for a parameter.
void PrintTo(const PaneCase& c, std::ostream* os) {
    *os << c.reason;
}

class LabelPaneTest : public ::testing::TestWithParam<PaneCase> {
  protected:
    void SetUp() override {
        // The recorder joins the hub before the pane exists, so it sees everything the pane sends.
        ASSERT_EQ(hub.Register(&recorder), 0);
        pane = std::make_unique<CFilterLabelPane>(*GetParam().kind, &hub);
        pane->resize(400, 200);
        pane->show();
        // Lets the shown pane lay itself out before tests read its geometry.
        QApplication::processEvents();
    }
    void TearDown() override {
        // The pane is destroyed before the recorder leaves the hub.
        pane.reset();
        (void)hub.Unregister(&recorder);
    }

    // Names announced for the page's part, the other part carrying decoys
    // that this page must not list.
    void announce(int32_t kind, const std::vector<std::string>& names) {
        // The notice keeps its default magic, which the bad-notice test overrides. The decoy part
        // lets the test check that the page reads only its own part.
        std::vector<notice_name> ours;
        for (const std::string& n : names) ours.push_back(noticeName(n));
        std::vector<notice_name> decoys = {noticeName("NotMine")};
        label_notice notice;
        notice.kind = kind;
        const bool classes = GetParam().classes;
        (classes ? notice.class_count : notice.album_count) = static_cast<int32_t>(ours.size());
        (classes ? notice.classes : notice.albums) = ours.data();
        (classes ? notice.album_count : notice.class_count) = 1;
        (classes ? notice.albums : notice.classes) = decoys.data();
        hub.Send(MSG_TAGS_CHANGED, &notice);
    }
    // The current item's names for this page, with membership.
    void itemInfo(const std::vector<std::pair<std::string, bool>>& names) {
        // Names are copied up to the field size while length keeps the full size, so a name longer
        // than the field arrives with a length past it. valid and date are set non-zero.
        auto notice = std::make_unique<item_info_notice>();
        const bool classes = GetParam().classes;
        info_entry* entries = classes ? notice->classes : notice->albums;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& n = names[i].first;
            entries[i].checksum = name_checksum(n.c_str());
            std::memcpy(entries[i].name, n.data(), std::min(n.size(), kLabelNameSize));
            entries[i].length = static_cast<int32_t>(n.size());
            entries[i].member = names[i].second ? 1 : 0;
        }
        (classes ? notice->class_count : notice->album_count) = static_cast<int32_t>(names.size());
        notice->valid = 1;
        notice->date = 1;
        hub.Send(MSG_ITEM_INFO, notice.get());
    }
    void mode(int32_t m) {
        EditModeNote note;
        note.mode = m;
        hub.Send(MSG_EDIT_MODE, &note);
    }
    std::vector<std::string> captions() const {
        std::vector<std::string> result;
        for (QCheckBox* box : pane->boxes()) result.push_back(box->text().toStdString());
        return result;
    }
    std::vector<bool> checks() const {
        std::vector<bool> result;
        for (QCheckBox* box : pane->boxes()) result.push_back(box->isChecked());
        return result;
    }
    void click(int k) {
        // Clicks a box by its position in the pane's box order, near its left edge.
        QCheckBox* box = pane->boxes().at(static_cast<size_t>(k));
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
    }

    MessageHub hub;
    Recorder recorder;
    std::unique_ptr<CFilterLabelPane> pane;
};

// Each announcement counts as one database. Family announced twice shows [2], one removal brings
// it to [1], and a name that reaches zero leaves the list.
TEST_P(LabelPaneTest, NamesSharedByDatabasesAreCountedOnce) {
    announce(kLabelsAdded, {"Trips", "Family"});  // a first database opens
    announce(kLabelsAdded, {"Family"});           // a second one has Family too
    EXPECT_EQ(captions(), (std::vector<std::string>{"Trips [1]", "Family [2]"}));
    announce(kLabelsRemoved, {"Family"});  // the second one closes
    EXPECT_EQ(captions(), (std::vector<std::string>{"Trips [1]", "Family [1]"}));
    announce(kLabelsRemoved, {"Trips", "Family"});
    EXPECT_TRUE(captions().empty());
    // Removing a name that is not listed is ignored.
    announce(kLabelsRemoved, {"Trips"});  // not listed: nothing happens
    EXPECT_TRUE(captions().empty());
}

// Ticking Trips and then Work gives two requests. The second carries all three names, with Trips
// and Work selected.
TEST_P(LabelPaneTest, EveryFilterClickSendsAllEntries) {
    announce(kLabelsAdded, {"Trips", "Family", "Work"});
    click(0);
    click(2);
    ASSERT_EQ(recorder.filters.size(), 2u);
    const Recorder::Filter& second = recorder.filters[1];
    EXPECT_EQ(second.kind, GetParam().kind->filterKind);
    EXPECT_EQ(second.count, 3);
    EXPECT_EQ(second.classSlot, GetParam().classes);
    EXPECT_EQ(second.albumSlot, !GetParam().classes);
    EXPECT_FALSE(second.miscSlot);
    std::vector<std::pair<std::string, int32_t>> sent;
    for (const filter_entry& e : second.entries) {
        sent.emplace_back(entryName(e.name), e.selected);
        EXPECT_EQ(e.checksum, name_checksum(entryName(e.name).c_str()));
        EXPECT_EQ(e.name_length, 0) << "the page leaves the length to the name field";
    }
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, int32_t>>{
                        {"Trips", 1}, {"Family", 0}, {"Work", 1}}));

    // Unticking both sends the full list again with nothing selected, and the count is still 3.
    click(0);
    click(2);
    ASSERT_EQ(recorder.filters.size(), 4u);
    for (const filter_entry& e : recorder.filters[3].entries) {
        EXPECT_EQ(e.selected, 0) << entryName(e.name);
    }
    EXPECT_EQ(recorder.filters[3].count, 3);
}

// A rebuild from a new name keeps Family ticked. Removing Family and adding it back gives a fresh,
// unticked entry in its old place.
TEST_P(LabelPaneTest, CheckStatesSurviveRebuildsButNotRemoval) {
    announce(kLabelsAdded, {"Trips", "Family"});
    click(1);
    announce(kLabelsAdded, {"Work"});  // rebuilds the boxes
    EXPECT_EQ(captions(), (std::vector<std::string>{"Trips [1]", "Family [1]", "Work [1]"}));
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false}));
    announce(kLabelsRemoved, {"Family"});
    announce(kLabelsAdded, {"Family"});  // back, in the first free entry
    EXPECT_EQ(captions(), (std::vector<std::string>{"Trips [1]", "Family [1]", "Work [1]"}));
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false}));
}

TEST_P(LabelPaneTest, BoxesFillColumnsOfTheClientWidth) {
    // Boxes are 180 by 20 pixels. Column k starts at x = 5 + 185k and row r at y = 25r; resizing
    // moves the same boxes without making new ones.
    announce(kLabelsAdded, {"A", "B", "C"});
    ASSERT_EQ(pane->boxes().size(), 3u);
    const std::vector<QCheckBox*> before = pane->boxes();
    EXPECT_EQ(before[0]->geometry(), QRect(5, 0, 180, 20));
    EXPECT_EQ(before[1]->geometry(), QRect(190, 0, 180, 20)) << "two columns at 400 pixels";
    EXPECT_EQ(before[2]->geometry(), QRect(5, 25, 180, 20));

    pane->resize(150, 200);
    QApplication::processEvents();
    EXPECT_EQ(pane->boxes(), before) << "moved, not made again";
    EXPECT_EQ(before[1]->pos(), QPoint(5, 25)) << "one column below 185 pixels";
    EXPECT_EQ(before[2]->pos(), QPoint(5, 50));

    pane->resize(560, 200);
    QApplication::processEvents();
    EXPECT_EQ(before[2]->pos(), QPoint(375, 0)) << "three columns at 560 pixels";
}

// In Filter mode, item information changes nothing visible. Setting mode lists only the item's
// names, each ticked by membership.
TEST_P(LabelPaneTest, SettingModeShowsTheItemAndSendsOneChangePerClick) {
    announce(kLabelsAdded, {"Trips", "Family", "Work"});
    itemInfo({{"Family", true}, {"Work", false}});
    EXPECT_EQ(captions().size(), 3u) << "Filter mode shows the filter list";
    mode(kModeSetting);
    EXPECT_EQ(pane->mode(), kModeSetting);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Family [1]", "Work [1]"}));
    EXPECT_EQ(checks(), (std::vector<bool>{true, false}));

    // Clicking the unticked Work asks to join it (set 1), with its name, length and checksum.
    // Clicking Family asks to leave it (set 0). No filter request is sent in this mode.
    click(1);
    ASSERT_EQ(recorder.memberships.size(), 1u);
    const membership_request& joined = recorder.memberships[0];
    EXPECT_EQ(joined.magic, kMembershipMagic);
    EXPECT_EQ(joined.kind, GetParam().kind->membershipKind);
    EXPECT_EQ(entryName(joined.name), "Work");
    EXPECT_EQ(joined.name_length, 4);
    EXPECT_EQ(joined.checksum, name_checksum("Work"));
    EXPECT_EQ(joined.set, 1);
    click(0);
    ASSERT_EQ(recorder.memberships.size(), 2u);
    EXPECT_EQ(entryName(recorder.memberships[1].name), "Family");
    EXPECT_EQ(recorder.memberships[1].set, 0);
    EXPECT_TRUE(recorder.filters.empty());

    // The next item replaces the setting list.
    itemInfo({{"Trips", true}});
    EXPECT_EQ(captions(), (std::vector<std::string>{"Trips [1]"}));
    // Filter mode brings back the full list, with nothing ticked.
    mode(kModeFilter);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Trips [1]", "Family [1]", "Work [1]"}));
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false}));
}

// Names announced in Setting mode still enter the filter list and show on return to Filter mode.
TEST_P(LabelPaneTest, NamesAnnouncedInSettingModeAppearBackInFilterMode) {
    mode(kModeSetting);
    announce(kLabelsAdded, {"Trips"});
    EXPECT_TRUE(captions().empty()) << "the item has no names yet";
    mode(kModeFilter);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Trips [1]"}));
}

TEST_P(LabelPaneTest, ContextMenuOnlyInSettingMode) {
    // Outside Setting mode no menu is built, and a context-menu event asks the hub nothing.
    announce(kLabelsAdded, {"Trips"});
    EXPECT_EQ(pane->buildContextMenu(), nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            pane->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(pane.get(), &event);  // no menu, nothing asked
    EXPECT_EQ(recorder.tagQueries, 0);

    mode(kModeSetting);
    // Building the menu asks the hub once for the selection's names of this page's kind.
    std::unique_ptr<QMenu> menu(pane->buildContextMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(recorder.tagQueries, 1);
    EXPECT_EQ(recorder.lastTagKind, GetParam().kind->filterKind);
    const QList<QAction*> top = menu->actions();
    // There are two entries: the create command and a delete submenu.
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), QString::fromLatin1(GetParam().kind->createText));
    EXPECT_EQ(top[0]->data().toInt(), GetParam().kind->createCommand);
    EXPECT_FALSE(top[0]->isEnabled()) << "no routing: nothing enabled";
    ASSERT_NE(top[1]->menu(), nullptr);
    EXPECT_EQ(top[1]->text(), QString::fromLatin1(GetParam().kind->deleteMenuText));
    const QList<QAction*> remove = top[1]->menu()->actions();
    ASSERT_EQ(remove.size(), 1) << "no names came back: only the placeholder";
    EXPECT_EQ(remove[0]->text(), QStringLiteral("..."));
    EXPECT_EQ(remove[0]->data().toInt(), GetParam().kind->placeholderCommand);
}

TEST_P(LabelPaneTest, ContextMenuListsTheReturnedNamesAndRoutesTheirCommands) {
    // A stand-in for the main window's routing: entries other than 34001
    // are enabled, and a triggered entry records its id.
    std::vector<int> ran;
    // Every entry is made through the maker. Here it enables all but 34001 and records the id of
    // each triggered entry.
    pane->setCommandEntryMaker([&ran](QMenu* menu, int id, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(id != 34001);
        QObject::connect(action, &QAction::triggered, [&ran, id] { ran.push_back(id); });
        return action;
    });
    // Three names come back: a plain one, one with an ampersand, and one that fills the name
    // field.
    recorder.tags = {{34000, "Trips"}, {34001, "R&B"}, {34002, std::string(64, 'x')}};
    mode(kModeSetting);
    std::unique_ptr<QMenu> menu(pane->buildContextMenu());
    ASSERT_NE(menu, nullptr);
    QMenu* remove = menu->actions()[1]->menu();
    std::vector<std::pair<std::string, int>> entries;
    for (QAction* a : remove->actions()) {
        entries.emplace_back(a->text().toStdString(), a->data().toInt());
    }
    // The ampersand is doubled so the menu shows it instead of taking it as a shortcut marker; the
    // placeholder comes last.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{
                           {"Trips", 34000},
                           {"R&&B", 34001},
                           {std::string(64, 'x'), 34002},
                           {"...", GetParam().kind->placeholderCommand}}));
    EXPECT_TRUE(remove->actions()[0]->isEnabled());
    EXPECT_FALSE(remove->actions()[1]->isEnabled());
    // Triggering the first delete entry and then the create entry records both ids in that order.
    remove->actions()[0]->trigger();
    menu->actions()[0]->trigger();
    EXPECT_EQ(ran, (std::vector<int>{34000, GetParam().kind->createCommand}));
}

TEST_P(LabelPaneTest, FilterBoxesFollowThePictureView) {
    // Switching to the picture view disables the filter boxes, including ones made afterwards, and
    // a click on a disabled box sends nothing.
    announce(kLabelsAdded, {"Trips"});
    ViewSwitchNote note;
    note.target = kTargetPicture;
    hub.Send(MSG_VIEW_SWITCHED, &note);
    EXPECT_FALSE(pane->boxes()[0]->isEnabled());
    announce(kLabelsAdded, {"Work"});  // boxes made while the picture shows
    EXPECT_FALSE(pane->boxes()[1]->isEnabled());
    click(0);
    EXPECT_TRUE(recorder.filters.empty()) << "a disabled box sends nothing";

    itemInfo({{"Trips", false}});
    // Setting-mode boxes stay enabled; back in the thumbnails, every box is enabled again.
    mode(kModeSetting);
    EXPECT_TRUE(pane->boxes()[0]->isEnabled()) << "setting boxes stay usable";
    mode(kModeFilter);
    note.target = kTargetThumbnails;
    hub.Send(MSG_VIEW_SWITCHED, &note);
    for (QCheckBox* box : pane->boxes()) EXPECT_TRUE(box->isEnabled());
}

TEST_P(LabelPaneTest, MalformedNoticesListNothing) {
    const std::string full(64, 'F');  // fills its field without a terminator
    // Each bad notice below must leave both of these names listed.
    announce(kLabelsAdded, {full, "Ok"});
    ASSERT_EQ(captions(), (std::vector<std::string>{full + " [1]", "Ok [1]"}));

    std::vector<notice_name> names = {noticeName("Bad")};
    struct Case {
        const char* reason;
        uint32_t magic;
        int32_t kind;
        int32_t count;
        bool pointer;
    };
    // The cases are a wrong magic, an unknown kind, counts outside 0 to 128, and a count with no
    // names pointer.
    const Case cases[] = {
        {"wrong magic", 0x1234, kLabelsAdded, 1, true},
        {"unknown kind", kLabelNoticeMagic, 0x33, 1, true},
        {"negative count", kLabelNoticeMagic, kLabelsAdded, -1, true},
        {"count beyond 128", kLabelNoticeMagic, kLabelsAdded, 129, true},
        {"count without names", kLabelNoticeMagic, kLabelsAdded, 1, false},
    };
    for (const Case& c : cases) {
        label_notice notice;
        notice.magic = c.magic;
        notice.kind = c.kind;
        notice.class_count = notice.album_count = c.count;
        notice.classes = notice.albums = c.pointer ? names.data() : nullptr;
        hub.Send(MSG_TAGS_CHANGED, &notice);
        EXPECT_EQ(captions().size(), 2u) << c.reason;
    }
    hub.Send(MSG_TAGS_CHANGED, nullptr);
    EXPECT_EQ(captions().size(), 2u) << "no record";

    // Item information: a claimed length beyond the field, an out-of-range
    // count, a wrong magic.
    mode(kModeSetting);
    // The second name claims a length of 65, past its field, so only Kept is listed.
    itemInfo({{"Kept", true}, {std::string(65, 'L'), true}});
    EXPECT_EQ(captions(), (std::vector<std::string>{"Kept [1]"})) << "a 65-character name";
    auto bad = std::make_unique<item_info_notice>();
    // A count beyond 128 is refused outright, and so is a wrong magic.
    bad->class_count = bad->album_count = 129;
    hub.Send(MSG_ITEM_INFO, bad.get());
    EXPECT_EQ(captions(), (std::vector<std::string>{"Kept [1]"}));
    bad->class_count = bad->album_count = 0;
    bad->magic = 0x99;
    hub.Send(MSG_ITEM_INFO, bad.get());
    EXPECT_EQ(captions(), (std::vector<std::string>{"Kept [1]"}));

    // A bad magic or an unknown mode leaves the pane in Setting mode.
    EditModeNote wrong;
    wrong.magic = 0x5;
    wrong.mode = kModeFilter;
    hub.Send(MSG_EDIT_MODE, &wrong);
    EXPECT_EQ(pane->mode(), kModeSetting);
    wrong.magic = kEditModeMagic;
    wrong.mode = 0x44;
    hub.Send(MSG_EDIT_MODE, &wrong);
    EXPECT_EQ(pane->mode(), kModeSetting);
}

// 100 a-names and 40 b-names exceed 128. After a0 to a99, only b0 to b27 fit, so b27 is entry 127.
TEST_P(LabelPaneTest, NamesBeyond128AreDropped) {
    std::vector<std::string> first, second;
    for (int i = 0; i < 100; ++i) first.push_back("a" + std::to_string(i));
    for (int i = 0; i < 40; ++i) second.push_back("b" + std::to_string(i));
    announce(kLabelsAdded, first);
    announce(kLabelsAdded, second);
    const std::vector<std::string> shown = captions();
    ASSERT_EQ(shown.size(), 128u);
    EXPECT_EQ(shown[127], "b27 [1]");
    // Removing a5 frees entry 5, and b39, dropped earlier, now takes it.
    announce(kLabelsRemoved, {"a5"});
    announce(kLabelsAdded, {"b39"});  // the freed entry takes a name again
    EXPECT_EQ(captions()[5], "b39 [1]");
}

TEST_P(LabelPaneTest, AnAmpersandIsShownAsItIs) {
    // The caption doubles the ampersand so the check box shows it as written; the filter entry
    // keeps the name as announced.
    announce(kLabelsAdded, {"Rock & Roll"});
    ASSERT_EQ(pane->boxes().size(), 1u);
    EXPECT_EQ(pane->boxes()[0]->text(), QStringLiteral("Rock && Roll [1]"));
    click(0);
    ASSERT_EQ(recorder.filters.size(), 1u);
    EXPECT_EQ(entryName(recorder.filters[0].entries[0].name), "Rock & Roll");
}

// Runs every test on both pages, named Class and Album.
INSTANTIATE_TEST_SUITE_P(BothPages, LabelPaneTest,
                         ::testing::Values(PaneCase{"class page", &kClassPaneKind, true},
                                           PaneCase{"album page", &kAlbumPaneKind, false}),
                         [](const ::testing::TestParamInfo<PaneCase>& info) {
                             return std::string(info.param.classes ? "Class" : "Album");
                         });

// Tests LabelNameList on its own. Empty names, names over 64 bytes and names containing NUL are
// refused; length counts bytes, so the five-byte UTF-8 name fits.
TEST(LabelNameList, RefusesNamesItCannotHold) {
    LabelNameList list;
    struct Case {
        const char* reason;
        std::string name;
        bool added;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"64 bytes", std::string(64, 'a'), true},
        {"65 characters", std::string(65, 'b'), false},
        {"NUL inside", std::string("a\0b", 3), false},
        {"UTF-8 bytes count", "\xc3\xa9t\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.add(c.name.data(), c.name.size(), false), c.added) << c.reason;
    }
    // Only the 64-byte name and the UTF-8 name were added.
    EXPECT_EQ(list.count(), 2);
    EXPECT_FALSE(list.remove("zzz", 3));
    // Indexes outside 0 to count minus 1 yield null.
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
}

}  // namespace
}  // namespace lorvex
