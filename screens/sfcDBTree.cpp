#include "screens/sfcDBTree.h"

#include <QKeyEvent>

#include <algorithm>

#include "core/ut_Text.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

constexpr int kNodeIndexRole = Qt::UserRole;
// The check state last dealt with, kept beside the visible one so that OnItemChanged can tell a
// real toggle from another change of the item.
constexpr int kCheckStateRole = Qt::UserRole + 1;
constexpr std::u16string_view kArrow = u" --> ";

// Field names in comma-separated text: commas and blanks separate them.
std::vector<std::u16string> SplitFieldNames(std::u16string_view Text) {
    std::vector<std::u16string> names;
    std::u16string current;
    for (const char16_t c : Text) {
        // Control characters count as blanks too, and empty names are dropped: "A, ,B" gives "A"
        // and "B".
        if (c == u',' || c <= u' ') {
            if (!current.empty()) {
                names.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        names.push_back(std::move(current));
    }
    return names;
}

// Asks an empty record for the field, so the answer depends on the name and not on the data.
bool IsField(std::u16string_view Name) {
    return CatalogueNodeText(RCatalogueNode{}, Name).has_value();
}

}  // namespace

// One record's place in the tree. Parent and Children are indexes into nodes_, with -1 as the
// parent of a top node. Record is kept separately because a record that cannot be read gets no
// node, which shifts the later indexes. Item belongs to the tree widget.
struct TsfcDBTree::TNode {
    TDbTreeRec Rec;
    std::u16string Text;
    std::u16string StringData1;
    std::u16string StringData2;
    size_t Record = 0;
    int Parent = -1;
    std::vector<int> Children;
    // Set when the record names a parent it could not be put under: the key is not in the data, or
    // the link would close a loop. Such a node is shown at the top.
    bool Hanging = false;
    QTreeWidgetItem* Item = nullptr;
};

TsfcDBTree::TsfcDBTree(QWidget* Parent) : QTreeWidget(Parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemClicked, this, [this] { FollowSelection(); });
    connect(this, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { OnItemChanged(item); });
}

// Defined here because TNode is complete only in this file, and destroying the nodes needs the
// full type.
TsfcDBTree::~TsfcDBTree() = default;

void TsfcDBTree::SetDataSource(std::vector<RCatalogueNode> Nodes) {
    FDataSource = std::move(Nodes);
    // The current record is an index into the old list, so it means nothing for the new one.
    FCurrentRecord.reset();
    BuildTree();
}

// An empty field name, an index past the end and an unknown field all give an empty text. An unset
// UpKeyField therefore yields a flat tree, not an error.
std::u16string TsfcDBTree::FieldText(size_t Record, std::u16string_view Field) const {
    if (Field.empty() || Record >= FDataSource.size()) {
        return {};
    }
    return CatalogueNodeText(FDataSource[Record], Field).value_or(std::u16string());
}

void TsfcDBTree::ClearNodes() {
    const bool wasUpdating = std::exchange(updating_, true);
    // This deletes the items that the nodes point to, so the nodes and the index lists have to go
    // with it.
    clear();
    updating_ = wasUpdating;
    nodes_.clear();
    FNodeList.clear();
    FHangList.clear();
    topLevel_.clear();
}

void TsfcDBTree::BuildTree() {
    ClearNodes();
    // An unknown key or display field leaves the tree empty, since the old nodes are already gone
    // by then.
    if (FDataSource.empty() || KeyField.empty() || !IsField(KeyField)) {
        return;
    }
    const std::vector<std::u16string> displayNames =
        SplitFieldNames(DisplayFields.empty() ? KeyField : DisplayFields);
    if (displayNames.empty()) {
        return;
    }
    for (const std::u16string& name : displayNames) {
        if (!IsField(name)) {
            return;
        }
    }

    nodes_.reserve(FDataSource.size());
    for (size_t record = 0; record < FDataSource.size(); ++record) {
        AddRecordNode(record, displayNames);
    }
    FNodeList.resize(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
        FNodeList[i] = static_cast<int>(i);
    }
    // FindIndexByKey searches this list by halves, so it must be sorted before the first
    // AttachNode. The stable sort keeps records with equal keys in data order.
    std::stable_sort(FNodeList.begin(), FNodeList.end(),
                     [this](int a, int b) { return nodes_[a].Rec.Key < nodes_[b].Rec.Key; });

    // From the largest key down, as the hierarchy has always been resolved: which of two
    // records naming each other stays on top depends on it.
    for (auto it = FNodeList.rbegin(); it != FNodeList.rend(); ++it) {
        AttachNode(*it);
    }

    // Children are collected in data order, which the stable sort in SortChildren then keeps for
    // equal texts.
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const int parent = nodes_[i].Parent;
        (parent < 0 ? topLevel_ : nodes_[parent].Children).push_back(static_cast<int>(i));
    }
    SortChildren(topLevel_);
    for (TNode& node : nodes_) {
        SortChildren(node.Children);
    }

    // Made once the hierarchy is settled; every node starts collapsed.
    const bool wasUpdating = std::exchange(updating_, true);
    setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> top;
    top.reserve(static_cast<qsizetype>(topLevel_.size()));
    for (const int index : topLevel_) {
        top.append(MakeItem(index));
    }
    addTopLevelItems(top);
    collapseAll();
    setUpdatesEnabled(true);
    updating_ = wasUpdating;
}

bool TsfcDBTree::AddRecordNode(size_t Record, const std::vector<std::u16string>& DisplayNames) {
    try {
        TNode node;
        node.Record = Record;
        node.Rec.Key = FieldText(Record, KeyField);
        node.Rec.UpKey = FieldText(Record, UpKeyField);
        for (size_t i = 0; i < DisplayNames.size(); ++i) {
            if (i > 0) {
                node.Text += u' ';
            }
            node.Text += FieldText(Record, DisplayNames[i]);
        }
        if (!PreferredDisplayField.empty() && IsField(PreferredDisplayField)) {
            std::u16string preferred = FieldText(Record, PreferredDisplayField);
            if (!TrimText(preferred).empty()) {
                node.Text = std::move(preferred);
            }
        }
        node.StringData1 = FieldText(Record, String1Field);
        node.StringData2 = FieldText(Record, String2Field);
        nodes_.push_back(std::move(node));
        return true;
    } catch (...) {
        // A record that cannot be read gets no node.
        return false;
    }
}

// With duplicate keys the first record in data order wins: for keys "1", "2", "2" at nodes 0, 1
// and 2, "2" gives 1. Children naming a duplicated key therefore all go under that first node.
// Returns -1 when there is no such key.
int TsfcDBTree::FindIndexByKey(std::u16string_view Key) const {
    const auto it = std::lower_bound(
        FNodeList.begin(), FNodeList.end(), Key,
        [this](int index, std::u16string_view key) { return nodes_[index].Rec.Key < key; });
    return it != FNodeList.end() && nodes_[*it].Rec.Key == Key ? *it : -1;
}

// Links one node to its parent. A missing parent marks the node as hanging and a refused link does
// the same, each node entering FHangList once.
void TsfcDBTree::AttachNode(int Index) {
    TNode& node = nodes_[Index];
    int parent = -1;
    if (!node.Rec.UpKey.empty()) {
        parent = FindIndexByKey(node.Rec.UpKey);
        if (parent < 0 && !node.Hanging) {
            node.Hanging = true;
            FHangList.push_back(Index);
        }
    }
    // Ends here for a node without a parent key and for one whose parent is missing, as both stay
    // at -1. Only a parent that was found goes on to the loop check.
    if (parent == node.Parent) {
        return;
    }
    std::u16string path;
    if (!IsFiliationOk(node.Rec.Key, node.Rec.UpKey, path)) {
        if (AutoCheckValid && GSystemconst != nullptr) {
            GSystemconst->MsgBox(path, {}, MB_ICONERROR);
        }
        if (!node.Hanging) {
            node.Hanging = true;
            FHangList.push_back(Index);
        }
        parent = -1;
    }
    node.Parent = parent;
}

// Climbs from the proposed parent to the top, and the link is good if Key is not met on the way.
// Path collects the keys passed, for the message. With A under B and B under A, B is attached
// first and goes under A; then A is refused with the path "A --> B --> A", and stays on top.
bool TsfcDBTree::IsFiliationOk(std::u16string_view Key, std::u16string_view UpKey,
                               std::u16string& Path) const {
    Path = UpKey;
    bool ok = false;
    if (Key != UpKey) {
        int n = FindIndexByKey(UpKey);
        bool closesOverHang = false;
        // The walk follows settled parents only, which never form a cycle; the bound is
        // a guard all the same.
        for (size_t steps = 0; n >= 0 && nodes_[n].Rec.Key != Key && steps <= nodes_.size();
             ++steps) {
            const TNode& node = nodes_[n];
            if (node.Hanging) {
                Path = node.Rec.UpKey + std::u16string(kArrow) + Path;
                // A refused link leaves no Parent to follow, so a hanging node that names Key as
                // its parent is counted as closing the loop as well.
                closesOverHang = closesOverHang || node.Rec.UpKey == Key;
            }
            if (node.Parent >= 0) {
                Path = nodes_[node.Parent].Rec.Key + std::u16string(kArrow) + Path;
            }
            n = node.Parent;
        }
        ok = n < 0 && !closesOverHang;
    }
    if (!ok) {
        Path = FromQString(
            tr("循环: %1").arg(ToQString(Path + std::u16string(kArrow) + std::u16string(Key))));
    }
    return ok;
}

// SortField takes the name of one of the tree's field settings, not of a catalogue field. Anything
// else, including an empty value, sorts by key.
const std::u16string& TsfcDBTree::SortText(const TNode& Node) const {
    if (SameTextAscii(SortField, u"String2Field")) {
        return Node.StringData2;
    }
    if (SameTextAscii(SortField, u"String1Field")) {
        return Node.StringData1;
    }
    if (SameTextAscii(SortField, u"DisplayFields")) {
        return Node.Text;
    }
    if (SameTextAscii(SortField, u"UpKeyField")) {
        return Node.Rec.UpKey;
    }
    return Node.Rec.Key;
}

// Texts are compared character by character, so "10" comes before "9".
void TsfcDBTree::SortChildren(std::vector<int>& Children) const {
    std::stable_sort(Children.begin(), Children.end(),
                     [this](int a, int b) { return SortText(nodes_[a]) < SortText(nodes_[b]); });
}

// Builds the item with its whole subtree. The recursion ends because AttachNode lets no loop
// through. The caller must hand the returned item to a parent or to the tree, which then owns it.
QTreeWidgetItem* TsfcDBTree::MakeItem(int Index) {
    TNode& node = nodes_[Index];
    auto* item = new QTreeWidgetItem();
    item->setText(0, ToQString(node.Text));
    item->setData(0, kNodeIndexRole, Index);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    node.Item = item;
    for (const int child : node.Children) {
        item->addChild(MakeItem(child));
    }
    return item;
}

int TsfcDBTree::IndexOf(const QTreeWidgetItem* Node) const {
    if (Node == nullptr) {
        return -1;
    }
    bool ok = false;
    const int index = Node->data(0, kNodeIndexRole).toInt(&ok);
    // An item of another tree may carry an index that is in range here, so the node must also
    // point back to this very item.
    return ok && index >= 0 && static_cast<size_t>(index) < nodes_.size() &&
                   nodes_[index].Item == Node
               ? index
               : -1;
}

TDbTreeRec TsfcDBTree::NodeRec(const QTreeWidgetItem* Node) const {
    const int index = IndexOf(Node);
    return index < 0 ? TDbTreeRec{} : nodes_[index].Rec;
}

std::u16string TsfcDBTree::StringData1(const QTreeWidgetItem* Node) const {
    const int index = IndexOf(Node);
    return index < 0 ? std::u16string() : nodes_[index].StringData1;
}

std::u16string TsfcDBTree::StringData2(const QTreeWidgetItem* Node) const {
    const int index = IndexOf(Node);
    return index < 0 ? std::u16string() : nodes_[index].StringData2;
}

std::optional<size_t> TsfcDBTree::NodeRecord(const QTreeWidgetItem* Node) const {
    const int index = IndexOf(Node);
    return index < 0 ? std::nullopt : std::optional<size_t>(nodes_[index].Record);
}

// In key order, not in the order shown; NodesInOrder gives that one.
std::vector<QTreeWidgetItem*> TsfcDBTree::NodeList() const {
    std::vector<QTreeWidgetItem*> list;
    list.reserve(FNodeList.size());
    for (const int index : FNodeList) {
        list.push_back(nodes_[index].Item);
    }
    return list;
}

std::vector<QTreeWidgetItem*> TsfcDBTree::HangList() const {
    std::vector<QTreeWidgetItem*> list;
    list.reserve(FHangList.size());
    for (const int index : FHangList) {
        list.push_back(nodes_[index].Item);
    }
    return list;
}

std::vector<QTreeWidgetItem*> TsfcDBTree::NodesInOrder() const {
    std::vector<QTreeWidgetItem*> list;
    list.reserve(nodes_.size());
    // Walks parents before children with a stack, filled in reverse so that the first child is
    // taken next. With A and B on top and C and D under A, the result is A, C, D, B.
    std::vector<int> pending(topLevel_.rbegin(), topLevel_.rend());
    while (!pending.empty()) {
        const int index = pending.back();
        pending.pop_back();
        list.push_back(nodes_[index].Item);
        const std::vector<int>& children = nodes_[index].Children;
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return list;
}

QTreeWidgetItem* TsfcDBTree::FindNodeByKey(std::u16string_view Key) const {
    const int index = FindIndexByKey(Key);
    return index < 0 ? nullptr : nodes_[index].Item;
}

// Compares keys and not record numbers, so nodes sharing a duplicated key all match the current
// record.
bool TsfcDBTree::NodeAsRecord(const QTreeWidgetItem* Node) const {
    const int index = IndexOf(Node);
    return index >= 0 && FCurrentRecord &&
           nodes_[index].Rec.Key == FieldText(*FCurrentRecord, KeyField);
}

// Lists the keys from the nearest parent upwards; null means the node is not of this tree.
std::unique_ptr<TStringList> TsfcDBTree::AllAncestor(const QTreeWidgetItem* Node,
                                                     bool IncludeSelf) const {
    int index = IndexOf(Node);
    if (index < 0) {
        return nullptr;
    }
    auto list = std::make_unique<TStringList>();
    if (IncludeSelf) {
        list->push_back(nodes_[index].Rec.Key);
    }
    while (nodes_[index].Parent >= 0) {
        index = nodes_[index].Parent;
        list->push_back(nodes_[index].Rec.Key);
    }
    // The top node may still name a parent it was not put under, and that key ends the list. For A
    // and B naming each other, with B under A, the ancestors of B are A and then B itself.
    if (!nodes_[index].Rec.UpKey.empty()) {
        list->push_back(nodes_[index].Rec.UpKey);
    }
    return list;
}

std::unique_ptr<TStringList> TsfcDBTree::AllDescendant(const QTreeWidgetItem* Node,
                                                       bool IncludeSelf) const {
    const int index = IndexOf(Node);
    if (index < 0) {
        return nullptr;
    }
    auto list = std::make_unique<TStringList>();
    if (IncludeSelf) {
        list->push_back(nodes_[index].Rec.Key);
    }
    std::vector<int> pending(nodes_[index].Children.rbegin(), nodes_[index].Children.rend());
    while (!pending.empty()) {
        const int next = pending.back();
        pending.pop_back();
        list->push_back(nodes_[next].Rec.Key);
        const std::vector<int>& children = nodes_[next].Children;
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return list;
}

// Takes the first match in the order shown and keeps the selection if there is none. Setting the
// current item in code is not a click, so the current record stays as it was.
void TsfcDBTree::SetSelectedNodeByStringData(std::u16string_view Text) {
    for (QTreeWidgetItem* item : NodesInOrder()) {
        if (StringData1(item) == Text) {
            setCurrentItem(item);
            return;
        }
    }
}

// Adds the boxes and unticks every node, so earlier ticks are lost. Both copies of the state are
// set together, or the next change of an item would look like a toggle.
void TsfcDBTree::ShowCheckBoxes() {
    const bool wasUpdating = std::exchange(updating_, true);
    for (TNode& node : nodes_) {
        node.Item->setFlags(node.Item->flags() | Qt::ItemIsUserCheckable);
        node.Item->setCheckState(0, Qt::Unchecked);
        node.Item->setData(0, kCheckStateRole, static_cast<int>(Qt::Unchecked));
    }
    updating_ = wasUpdating;
}

// Gives the node's state to all its descendants without a NodeCheckToggled for them; a listener
// hears of the toggled node alone.
void TsfcDBTree::CheckChildNodes(QTreeWidgetItem* Node) {
    if (IndexOf(Node) < 0) {
        return;
    }
    const Qt::CheckState state = Node->checkState(0);
    const bool wasUpdating = std::exchange(updating_, true);
    std::vector<int> pending(nodes_[IndexOf(Node)].Children);
    while (!pending.empty()) {
        const int index = pending.back();
        pending.pop_back();
        QTreeWidgetItem* item = nodes_[index].Item;
        if ((item->flags() & Qt::ItemIsUserCheckable) != 0) {
            item->setCheckState(0, state);
            item->setData(0, kCheckStateRole, static_cast<int>(state));
        }
        pending.insert(pending.end(), nodes_[index].Children.begin(), nodes_[index].Children.end());
    }
    updating_ = wasUpdating;
}

void TsfcDBTree::OnItemChanged(QTreeWidgetItem* Item) {
    const int index = IndexOf(Item);
    if (updating_ || index < 0 || (Item->flags() & Qt::ItemIsUserCheckable) == 0) {
        return;
    }
    const int state = static_cast<int>(Item->checkState(0));
    if (Item->data(0, kCheckStateRole).toInt() == state) {
        return;
    }
    // Stored before anything else, because this call raises itemChanged again; the nested call
    // finds both states equal and returns.
    Item->setData(0, kCheckStateRole, state);
    // A node without StringData1 acts as a group and passes its tick down. This happens before the
    // signal, so listeners already see the children's new states.
    if (nodes_[index].StringData1.empty()) {
        CheckChildNodes(Item);
    }
    emit NodeCheckToggled(Item);
}

void TsfcDBTree::FollowSelection() {
    QTreeWidgetItem* item = currentItem();
    if (FDataSource.empty() || IndexOf(item) < 0 || NodeAsRecord(item)) {
        return;
    }
    // A copy, since a listener may rebuild the tree during the signal. The first record with the
    // key is taken, in line with FindIndexByKey.
    const std::u16string key = nodes_[IndexOf(item)].Rec.Key;
    for (size_t record = 0; record < FDataSource.size(); ++record) {
        if (FieldText(record, KeyField) == key) {
            FCurrentRecord = record;
            emit CurrentRecordChanged();
            return;
        }
    }
}

// Selects the record's node without emitting CurrentRecordChanged. An empty or out-of-range record
// is stored too, but leaves the selection alone.
void TsfcDBTree::SetCurrentRecord(std::optional<size_t> Record) {
    FCurrentRecord = Record;
    if (!Record || *Record >= FDataSource.size()) {
        return;
    }
    if (QTreeWidgetItem* item = FindNodeByKey(FieldText(*Record, KeyField))) {
        setCurrentItem(item);
    }
}

void TsfcDBTree::keyReleaseEvent(QKeyEvent* Event) {
    // The base class handles the key first. The current record follows on release of Up or Down;
    // moving with other keys, such as Home, leaves it unchanged.
    QTreeWidget::keyReleaseEvent(Event);
    if ((Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down) && hasFocus()) {
        FollowSelection();
    }
}

}  // namespace mercaro
