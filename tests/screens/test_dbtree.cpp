// The engine tree over catalogue nodes: hierarchy from key and parent key, the hang list
// and the cycle path, ordinal sorting, node texts, check marks passed down by groups,
// ancestors and descendants, and the selection following the current record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/ut_CatalogueNode.h"
#include "core/ut_Text.h"
#include "screens/sfcDBTree.h"
#include "shell/ut_QtText.h"
#include "tests/shell/gui_test_support.h"

namespace mercaro {
namespace {

using ::testing::ElementsAre;
using testing::GuiTest;
using ::testing::IsEmpty;

struct TRow {
    const char16_t* Code;
    const char16_t* Parent;
    const char16_t* Name;
    const char16_t* Engine = u"";
    const char16_t* File = u"";
};

std::vector<RCatalogueNode> Catalogue(const std::vector<TRow>& Rows) {
    std::vector<RCatalogueNode> nodes;
    for (const TRow& row : Rows) {
        RCatalogueNode& node = nodes.emplace_back();
        node.CatalogCode = row.Code;
        node.ParentCatalogCode = row.Parent;
        node.CatalogName = row.Name;
        node.SearchEngineCode = row.Engine;
        node.SearchEngineFile = row.File;
    }
    return nodes;
}

class DBTreeTest : public GuiTest {
protected:
    // Configured as the website search screen configures its engine tree.
    void Bind(const std::vector<TRow>& Rows) {
        table_ = Catalogue(Rows);
        tree_.KeyField = u"CatalogCode";
        tree_.UpKeyField = u"ParentCatalogCode";
        tree_.DisplayFields = u"CatalogName";
        tree_.String1Field = u"SearchEngineCode";
        tree_.String2Field = u"SearchEngineFile";
        tree_.SetDataSource(table_);
    }
    QTreeWidgetItem* Node(const char16_t* Key) const { return tree_.FindNodeByKey(Key); }
    std::vector<std::u16string> Keys(const std::vector<QTreeWidgetItem*>& Nodes) const {
        std::vector<std::u16string> keys;
        keys.reserve(Nodes.size());
        for (const QTreeWidgetItem* node : Nodes) {
            keys.push_back(tree_.NodeRec(node).Key);
        }
        return keys;
    }
    std::vector<std::u16string> TopKeys() const {
        std::vector<std::u16string> keys;
        keys.reserve(static_cast<size_t>(tree_.topLevelItemCount()));
        for (int i = 0; i < tree_.topLevelItemCount(); ++i) {
            keys.push_back(tree_.NodeRec(tree_.topLevelItem(i)).Key);
        }
        return keys;
    }
    std::u16string ParentKey(const char16_t* Key) const {
        const QTreeWidgetItem* parent = Node(Key)->parent();
        return parent == nullptr ? std::u16string(u"-") : tree_.NodeRec(parent).Key;
    }

    std::vector<RCatalogueNode> table_;
    TsfcDBTree tree_;
};

const std::vector<TRow> kCatalogue = {
    {u"1", u"", u"综合搜索"},
    {u"10", u"1", u"引擎十", u"E10", u"e10.dll"},
    {u"9", u"1", u"引擎九", u"E9", u"e9.dll"},
    {u"2", u"", u"行业搜索"},
    {u"21", u"2", u"小组"},
    {u"211", u"21", u"引擎甲", u"EA", u"a.dll"},
    {u"212", u"21", u"引擎乙", u"EB", u"b.dll"},
};

TEST_F(DBTreeTest, BuildsTheHierarchySortedByKeyInOrdinalOrderAndCollapsed) {
    Bind(kCatalogue);
    EXPECT_THAT(TopKeys(), ElementsAre(u"1", u"2"));
    EXPECT_THAT(Keys(tree_.NodesInOrder()),
                ElementsAre(u"1", u"10", u"9", u"2", u"21", u"211", u"212"))
        << "'10' before '9': texts compare code unit by code unit";
    EXPECT_THAT(Keys(tree_.NodeList()),
                ElementsAre(u"1", u"10", u"2", u"21", u"211", u"212", u"9"));
    EXPECT_THAT(tree_.HangList(), IsEmpty());
    EXPECT_EQ(Node(u"211")->text(0), QStringLiteral("引擎甲"));
    EXPECT_EQ(tree_.StringData1(Node(u"211")), u"EA");
    EXPECT_EQ(tree_.StringData2(Node(u"211")), u"a.dll");
    EXPECT_EQ(tree_.NodeRec(Node(u"211")).UpKey, u"21");
    for (QTreeWidgetItem* node : tree_.NodesInOrder()) {
        EXPECT_FALSE(node->isExpanded());
    }

    // A rebuild collapses what the user opened.
    tree_.expandAll();
    tree_.BuildTree();
    EXPECT_FALSE(Node(u"1")->isExpanded());
}

TEST_F(DBTreeTest, MissingAndOwnParentsHangAtTheTop) {
    Bind({{u"a", u"", u"A"}, {u"b", u"zz", u"B"}, {u"c", u"c", u"C"}, {u"d", u"a", u"D"}});
    EXPECT_THAT(TopKeys(), ElementsAre(u"a", u"b", u"c"));
    EXPECT_EQ(ParentKey(u"d"), u"a");
    EXPECT_THAT(Keys(tree_.HangList()), ::testing::UnorderedElementsAre(u"b", u"c"));

    std::u16string path;
    EXPECT_FALSE(tree_.IsFiliationOk(u"x", u"x", path));
    EXPECT_EQ(path, u"循环: x --> x");
    EXPECT_TRUE(tree_.IsFiliationOk(u"x", u"d", path));
    EXPECT_EQ(path, u"a --> d");
}

// Two records naming each other: the one handled later (the smaller key) stays on top with
// the other below it, and the check reports the chain.
TEST_F(DBTreeTest, ACycleIsBrokenAtTheSmallerKeyAndReported) {
    Bind({{u"2", u"1", u"Two"}, {u"1", u"2", u"One"}});
    EXPECT_THAT(TopKeys(), ElementsAre(u"1"));
    EXPECT_EQ(ParentKey(u"2"), u"1");
    EXPECT_THAT(Keys(tree_.HangList()), ElementsAre(u"1"));
    std::u16string path;
    EXPECT_FALSE(tree_.IsFiliationOk(u"1", u"2", path));
    EXPECT_EQ(path, u"循环: 1 --> 2 --> 1");
    EXPECT_TRUE(TakeMsgBoxes().empty()) << "no box without AutoCheckValid";

    // With the check switched on the chain is shown in an error box.
    tree_.AutoCheckValid = true;
    tree_.BuildTree();
    const auto boxes = TakeMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Msg, u"循环: 1 --> 2 --> 1");
    EXPECT_EQ(boxes[0].Flags, MB_ICONERROR);
}

TEST_F(DBTreeTest, NodeTextAndSiblingOrderFollowTheConfiguredFields) {
    table_ = Catalogue({{u"b", u"", u"x", u"2", u"c"},
                        {u"a", u"", u"y", u"3", u"b"},
                        {u"c", u"", u"z", u"1", u"a"}});
    tree_.KeyField = u"CatalogCode";
    tree_.UpKeyField = u"ParentCatalogCode";
    tree_.DisplayFields = u"CatalogName,SearchEngineCode";
    tree_.String1Field = u"SearchEngineCode";
    tree_.String2Field = u"SearchEngineFile";
    struct TCase {
        const char16_t* SortField;
        std::vector<std::u16string> Order;
    };
    const TCase cases[] = {
        {u"", {u"a", u"b", u"c"}},
        {u"string1field", {u"c", u"b", u"a"}},
        {u"String2Field", {u"c", u"a", u"b"}},
        {u"DisplayFields", {u"b", u"a", u"c"}},
        {u"Other", {u"a", u"b", u"c"}},
    };
    for (const TCase& c : cases) {
        tree_.SortField = c.SortField;
        tree_.SetDataSource(table_);
        EXPECT_EQ(TopKeys(), c.Order) << TextToUtf8(c.SortField);
    }
    EXPECT_EQ(Node(u"a")->text(0), QStringLiteral("y 3"));
}

// A preferred field names the nodes that have a text in it (blank counts as none); the others
// keep their display fields, and the order stays that of the keys.
TEST_F(DBTreeTest, APreferredFieldNamesTheNodesThatHaveIt) {
    table_ = Catalogue({{u"a", u"", u"通用"}, {u"b", u"", u"本地"}, {u"c", u"", u"其他"}});
    table_[0].CatalogNameE = u"General";
    table_[2].CatalogNameE = u"  ";
    tree_.KeyField = u"CatalogCode";
    tree_.UpKeyField = u"ParentCatalogCode";
    tree_.DisplayFields = u"CatalogName";
    struct TCase {
        const char16_t* Preferred;
        std::vector<QString> Texts;
    };
    const TCase cases[] = {
        {u"", {QStringLiteral("通用"), QStringLiteral("本地"), QStringLiteral("其他")}},
        {u"CatalogNameE",
         {QStringLiteral("General"), QStringLiteral("本地"), QStringLiteral("其他")}},
        {u"NoSuchField", {QStringLiteral("通用"), QStringLiteral("本地"), QStringLiteral("其他")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.Preferred));
        tree_.PreferredDisplayField = c.Preferred;
        tree_.SetDataSource(table_);
        EXPECT_EQ(TopKeys(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
        std::vector<QString> texts;
        for (const char16_t* key : {u"a", u"b", u"c"}) {
            texts.push_back(Node(key)->text(0));
        }
        EXPECT_EQ(texts, c.Texts);
    }
}

TEST_F(DBTreeTest, MissingFieldsGiveAnEmptyTree) {
    Bind(kCatalogue);
    tree_.DisplayFields = u"CatalogName,NoSuchField";
    tree_.BuildTree();
    EXPECT_EQ(tree_.topLevelItemCount(), 0);
    tree_.DisplayFields = u"";
    tree_.KeyField = u"NoKey";
    tree_.BuildTree();
    EXPECT_EQ(tree_.topLevelItemCount(), 0);
    tree_.KeyField = u"CatalogCode";
    tree_.BuildTree();
    EXPECT_EQ(Node(u"211")->text(0), QStringLiteral("211")) << "no display fields: the key";
    tree_.SetDataSource({});
    EXPECT_EQ(tree_.topLevelItemCount(), 0);
}

TEST_F(DBTreeTest, AncestorsAndDescendants) {
    Bind({{u"1", u"", u"r"},
          {u"11", u"1", u"g"},
          {u"111", u"11", u"e"},
          {u"112", u"11", u"f"},
          {u"5", u"missing", u"h"},
          {u"51", u"5", u"i"}});
    EXPECT_EQ(tree_.AllAncestor(nullptr, true), nullptr);
    EXPECT_EQ(tree_.AllDescendant(nullptr, true), nullptr);
    EXPECT_THAT(*tree_.AllAncestor(Node(u"111"), true), ElementsAre(u"111", u"11", u"1"));
    EXPECT_THAT(*tree_.AllAncestor(Node(u"111"), false), ElementsAre(u"11", u"1"));
    EXPECT_THAT(*tree_.AllAncestor(Node(u"51"), false), ElementsAre(u"5", u"missing"))
        << "a hanging top node adds the parent key it names";
    EXPECT_THAT(*tree_.AllDescendant(Node(u"1"), true), ElementsAre(u"1", u"11", u"111", u"112"));
    EXPECT_THAT(*tree_.AllDescendant(Node(u"1"), false), ElementsAre(u"11", u"111", u"112"));
    EXPECT_THAT(*tree_.AllDescendant(Node(u"112"), false), IsEmpty());
}

TEST_F(DBTreeTest, AGroupPassesItsCheckMarkDownAndAnEngineDoesNot) {
    Bind(kCatalogue);
    tree_.ShowCheckBoxes();
    std::vector<std::u16string> toggled;
    QObject::connect(&tree_, &TsfcDBTree::NodeCheckToggled, &tree_,
                     [&](QTreeWidgetItem* node) { toggled.push_back(tree_.NodeRec(node).Key); });
    const auto checked = [&] {
        std::vector<std::u16string> keys;
        for (QTreeWidgetItem* node : tree_.NodesInOrder()) {
            if (node->checkState(0) == Qt::Checked) {
                keys.push_back(tree_.NodeRec(node).Key);
            }
        }
        return keys;
    };

    Node(u"2")->setCheckState(0, Qt::Checked);
    EXPECT_THAT(checked(), ElementsAre(u"2", u"21", u"211", u"212"));
    Node(u"211")->setCheckState(0, Qt::Unchecked);
    EXPECT_THAT(checked(), ElementsAre(u"2", u"21", u"212")) << "an engine passes nothing on";
    Node(u"21")->setCheckState(0, Qt::Unchecked);
    EXPECT_THAT(checked(), ElementsAre(u"2"));
    EXPECT_THAT(toggled, ElementsAre(u"2", u"211", u"21"));
}

TEST_F(DBTreeTest, SelectionFollowsTheRecordAndTheRecordFollowsAClick) {
    Bind(kCatalogue);
    tree_.show();
    tree_.expandAll();

    tree_.SetSelectedNodeByStringData(u"EB");
    EXPECT_EQ(tree_.currentItem(), Node(u"212"));
    tree_.SetSelectedNodeByStringData(u"nobody");
    EXPECT_EQ(tree_.currentItem(), Node(u"212")) << "no such string: the selection stays";

    int moved = 0;
    QObject::connect(&tree_, &TsfcDBTree::CurrentRecordChanged, &tree_, [&] { ++moved; });
    const QRect rect = tree_.visualItemRect(Node(u"9"));
    QTest::mouseClick(tree_.viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(tree_.CurrentRecord());
    EXPECT_EQ(*tree_.CurrentRecord(), 2u);
    EXPECT_EQ(moved, 1);
    EXPECT_TRUE(tree_.NodeAsRecord(Node(u"9")));
    EXPECT_FALSE(tree_.NodeAsRecord(Node(u"10")));

    tree_.SetCurrentRecord(5);
    EXPECT_EQ(tree_.currentItem(), Node(u"211"));
    EXPECT_EQ(moved, 1) << "moving the record is not a user's move";
}

}  // namespace
}  // namespace mercaro
