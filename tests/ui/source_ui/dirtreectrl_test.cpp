// The folder tree over a folder built by the test: folders only, sorted,
// dot-folders hidden, lazy expansion, and the scan call on selection.
#include "ui/source_ui/dirtreectrl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>

#include "support/temp_dir.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

// Builds a small tree in a temporary folder and checks CDirTreeCtrl over it: visible folders,
// mixed case and a folder whose name looks like a picture, a hidden dot-folder, a nested one and
// an empty one, plus two files. makeTree roots a tree at that folder and gives it a callback that
// appends each scanned path to scanned; childNames and childNamed read a node's children by their
// column-0 text. Tests cover the order and filtering of the root's children, child indicators,
// reading children once at first expansion, retrying an expansion that found nothing, and scanning
// on selection.
std::vector<std::string> childNames(QTreeWidgetItem* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->childCount(); ++i)
        names.push_back(node->child(i)->text(0).toStdString());
    return names;
}

// First child whose text matches exactly, or null when none does.
QTreeWidgetItem* childNamed(QTreeWidgetItem* node, const char* name) {
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == QLatin1String(name)) return node->child(i);
    }
    return nullptr;
}

class DirTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // "c/sub" creates c as well; "x.jpg" is a folder despite its name.
        for (const char* d : {"b", "A", ".hidden", "c/sub", "x.jpg", "empty"}) {
            fs::create_directories(fs::path(root.path()) / d);
        }
        // Files at the root and inside c must never appear as nodes.
        root.write("photo.jpg", "not a folder");
        root.write("c/inner.png", "file");
    }
    CDirTreeCtrl makeTree() {
        // Each selection the tree reports is recorded as a full path, in order.
        return CDirTreeCtrl(QString::fromStdString(root.path()),
                            [this](const std::string& p) { scanned.push_back(p); });
    }

    testing::TempDir root;
    std::vector<std::string> scanned;
};

TEST_F(DirTreeTest, RootListsSortedVisibleFoldersOnly) {
    CDirTreeCtrl tree = makeTree();
    QTreeWidgetItem* top = tree.rootNode();
    EXPECT_EQ(top->text(0), QDir(QString::fromStdString(root.path())).dirName());
    EXPECT_TRUE(top->isExpanded());
    // "A" sorts before "b", so case is ignored; the dot-folder and the file photo.jpg are left
    // out, and the folder x.jpg is kept.
    EXPECT_EQ(childNames(top), (std::vector<std::string>{"A", "b", "c", "empty", "x.jpg"}));
    // c holds a subfolder, so it shows an expander before its children are read; empty does not.
    EXPECT_EQ(childNamed(top, "c")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(childNamed(top, "empty")->childIndicatorPolicy(),
              QTreeWidgetItem::DontShowIndicatorWhenChildless);
    EXPECT_TRUE(scanned.empty());  // nothing selected at start
}

// A folder made after the first expansion stays unseen when the node is collapsed and expanded
// again.
TEST_F(DirTreeTest, ChildrenAreReadAtFirstExpansionOnly) {
    CDirTreeCtrl tree = makeTree();
    QTreeWidgetItem* c = childNamed(tree.rootNode(), "c");
    EXPECT_EQ(c->childCount(), 0);
    c->setExpanded(true);
    EXPECT_EQ(childNames(c), std::vector<std::string>{"sub"});
    fs::create_directories(fs::path(root.path()) / "c/later");
    c->setExpanded(false);
    c->setExpanded(true);
    EXPECT_EQ(childNames(c), std::vector<std::string>{"sub"});
}

// An expansion that finds no subfolder collapses the node again but keeps its expander, so the
// next expansion reads the folder anew.
TEST_F(DirTreeTest, ExpansionThatFindsNothingTriesAgainNextTime) {
    CDirTreeCtrl tree = makeTree();
    QTreeWidgetItem* c = childNamed(tree.rootNode(), "c");
    fs::remove(fs::path(root.path()) / "c/sub");
    c->setExpanded(true);
    EXPECT_EQ(c->childCount(), 0);
    EXPECT_FALSE(c->isExpanded());
    EXPECT_EQ(c->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    fs::create_directories(fs::path(root.path()) / "c/again");
    c->setExpanded(true);
    EXPECT_EQ(childNames(c), std::vector<std::string>{"again"});
}

// Both selectPath and a direct setCurrentItem report the node's full path; a path outside the root
// gives null and adds nothing.
TEST_F(DirTreeTest, SelectingANodeScansItsPath) {
    CDirTreeCtrl tree = makeTree();
    ASSERT_NE(tree.selectPath(QString::fromStdString(root.file("c/sub"))), nullptr);
    tree.setCurrentItem(childNamed(tree.rootNode(), "b"));
    EXPECT_EQ(scanned, (std::vector<std::string>{root.file("c/sub"), root.file("b")}));
    EXPECT_EQ(tree.selectPath(QStringLiteral("/definitely/not/below")), nullptr);
}

}  // namespace
}  // namespace lorvex
