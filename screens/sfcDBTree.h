// A tree view over catalogue nodes (RCatalogueNode): one tree node per record, the hierarchy
// from a key field and a parent-key field, the node text from one or more display fields, and
// two more fields kept in each node as its two strings. Fields are named as the record's
// members (CatalogCode, ParentCatalogCode, ...). Records whose parent is missing, or whose parent
// would close a cycle, stand at the top level and are kept in the hang list. The engine tree of the
// website search screen is one: the catalogue, with check boxes.
//
// The tree keeps its own copy of the records. It keeps the current record (an index into them): a
// click or an Up/Down key moves it to the selected node's record, and moving it selects that
// record's node.
#pragma once

#include <QTreeWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_CatalogueNode.h"
#include "core/ut_Text.h"

namespace mercaro {

// The key and parent key of a node's record.
struct TDbTreeRec {
    std::u16string Key;
    std::u16string UpKey;
};

class TsfcDBTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TsfcDBTree(QWidget* Parent = nullptr);
    ~TsfcDBTree() override;

    // Binding records (none: an empty tree) rebuilds the tree; so does BuildTree after the
    // field settings changed.
    void SetDataSource(std::vector<RCatalogueNode> Nodes);
    [[nodiscard]] const std::vector<RCatalogueNode>& DataSource() const { return FDataSource; }
    void BuildTree();

    // Field names (RCatalogueNode's members); set them before binding the records (or
    // rebuild). A name that is no field gives an empty tree.
    std::u16string KeyField;
    std::u16string UpKeyField;
    // Comma-separated; the node text is their texts joined by one blank. Empty: the key.
    std::u16string DisplayFields;
    // A field whose text, where a record has one, names its node in place of DisplayFields
    // (the catalogue's English name while the desktop speaks English). Empty: none.
    std::u16string PreferredDisplayField;
    std::u16string String1Field;
    std::u16string String2Field;
    // Which text orders siblings: "String1Field", "String2Field", "DisplayFields",
    // "UpKeyField", anything else the key (letter case ignored). Ordinal comparison.
    std::u16string SortField;
    // With AutoCheckValid a cycle found while building is shown in an error box.
    bool AutoCheckValid = false;

    // Whether a record with key Key may have the parent UpKey without a cycle; Path
    // describes the chain, "循环: ..." when it fails.
    bool IsFiliationOk(std::u16string_view Key, std::u16string_view UpKey,
                       std::u16string& Path) const;
    // The node exists and is the current record's node.
    [[nodiscard]] bool NodeAsRecord(const QTreeWidgetItem* Node) const;
    // Keys from the node up to the top (the node's own first with IncludeSelf), then the
    // parent key of a hanging top node; nothing for no node.
    [[nodiscard]] std::unique_ptr<TStringList> AllAncestor(const QTreeWidgetItem* Node,
                                                           bool IncludeSelf) const;
    // Keys of every node below the node, each before its children.
    [[nodiscard]] std::unique_ptr<TStringList> AllDescendant(const QTreeWidgetItem* Node,
                                                             bool IncludeSelf) const;
    // Selects the first node, in node order, whose first string equals Text; nothing when
    // there is none.
    virtual void SetSelectedNodeByStringData(std::u16string_view Text);
    // The width the names of the nodes in sight take, with their indentation and check boxes.
    [[nodiscard]] int NamesWidth() const { return sizeHintForColumn(0); }

    // The node's record data and strings.
    [[nodiscard]] TDbTreeRec NodeRec(const QTreeWidgetItem* Node) const;
    [[nodiscard]] std::u16string StringData1(const QTreeWidgetItem* Node) const;
    [[nodiscard]] std::u16string StringData2(const QTreeWidgetItem* Node) const;
    [[nodiscard]] std::optional<size_t> NodeRecord(const QTreeWidgetItem* Node) const;

    // Every node, sorted by key; the hanging ones.
    [[nodiscard]] std::vector<QTreeWidgetItem*> NodeList() const;
    [[nodiscard]] std::vector<QTreeWidgetItem*> HangList() const;
    // The flat order of the tree: each node before its children, siblings in their order.
    [[nodiscard]] std::vector<QTreeWidgetItem*> NodesInOrder() const;
    [[nodiscard]] QTreeWidgetItem* FindNodeByKey(std::u16string_view Key) const;

    // Gives every node a check box (unticked); ticking a node without a first string (a
    // group) ticks or unticks every node below it.
    void ShowCheckBoxes();
    void CheckChildNodes(QTreeWidgetItem* Node);

    // The current record (an index into DataSource()); setting it selects its node.
    [[nodiscard]] std::optional<size_t> CurrentRecord() const { return FCurrentRecord; }
    void SetCurrentRecord(std::optional<size_t> Record);

signals:
    // A click or key moved the current record to the selected node's record.
    void CurrentRecordChanged();
    // A node's check mark changed (after groups passed it on).
    void NodeCheckToggled(QTreeWidgetItem* Node);

protected:
    void keyReleaseEvent(QKeyEvent* Event) override;

private:
    struct TNode;

    void ClearNodes();
    bool AddRecordNode(size_t Record, const std::vector<std::u16string>& DisplayNames);
    void AttachNode(int Index);
    [[nodiscard]] int FindIndexByKey(std::u16string_view Key) const;
    [[nodiscard]] int IndexOf(const QTreeWidgetItem* Node) const;
    [[nodiscard]] std::u16string FieldText(size_t Record, std::u16string_view Field) const;
    [[nodiscard]] const std::u16string& SortText(const TNode& Node) const;
    void SortChildren(std::vector<int>& Children) const;
    QTreeWidgetItem* MakeItem(int Index);
    void FollowSelection();
    void OnItemChanged(QTreeWidgetItem* Item);

    std::vector<RCatalogueNode> FDataSource;
    std::vector<TNode> nodes_;
    // Indexes into nodes_, sorted by key.
    std::vector<int> FNodeList;
    std::vector<int> FHangList;
    std::vector<int> topLevel_;
    std::optional<size_t> FCurrentRecord;
    bool updating_ = false;
};

}  // namespace mercaro
