// Constant elements: a literal tuple of Values. ConstElemNodeValue holds one
// Value; ConstElemNodeGeneral is a tuple of shared component nodes.
#pragma once
#include "graph/elem_node.h"
#include "runtime/pooled.h"
#include "runtime/value.h"

class ConstElemNodeGeneral;
class ShowDataCells;

class ConstElemNode : public ElemNode {
public:
    // Element-node operations shared by every constant element.
    ElemValue getElemValue() const override;
    ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond, ElemRefList& outer) override;
    ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond) override;
    int getlastContNum() const override { return 0; }
    ElemNode* refresh() override { return this; }
    void collectElemNameNodes(int, ElemRefList&) override {}
    void collectElemNameNodesRenewed(int, ElemRefList&) override {}
    void collectElemNameNodesDirect(int, ElemRefList&) override {}
    int newDefinition() override { return 0; }
    bool isUpToDate(int) const override { return true; }
    int appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) override;
    int appendFactors(int& count, Block<ElemNode*>& list) override;
    ConstElemNode* getFixedValue() const override { return nullptr; }
    void setFixedVal(ElemNode* source) override;
    void releaseFixedVal() override {}
    char* ContChar(int size, char* buf) const override;
    bool equalsElemNameNode(const ElemNameNode*) const override { return false; }
    bool equalsConstElemNode(const ConstElemNode* other) const override;
    bool equalsElemEntityNode(const ElemEntityNode*) const override { return false; }
    bool equals(const ElemNode* other) const override { return other->equalsConstElemNode(this); }
    int getValuePosition() const override { return 0; }
    ConstSetNode* getValueSet() const override { return nullptr; }
    void setValueSource(ConstSetNode*, int) override {}
    ConstSetNode* getDomainConstSet(int) override { return nullptr; }
    SetArc* getDomainArc() const override { return nullptr; }
    SetArc* getDomainArc(int) const override { return nullptr; }
    ElemNode* replacement() override { return nullptr; }
    bool isFixed() const override { return true; }
    ElemNameNode* asElemNameNode() override { return nullptr; }
    void getComponents(Block<ElemNode*>& list) override { list.resize(0); }
    void setComponentsFrom(ElemNode*) override {}
    void setPairComponents(ElemNode*, ElemNode*) override {}
    ElemNode* standsFor() override { return nullptr; }
    bool domainHasSetType() const override { return true; }
    int getOpenFlag() const override { return 1; }
    void setName(const char*) override {}
    void reserved37() override {}
    // The components' Values (texts in double quotes) separated by ",".
    void print(int flag, int cn) const override;

    // Operations of constant elements, after those of ElemNode.
    virtual const Value& getValue(int i) const = 0;
    virtual ConstElemNode* getComponent(int i) = 0;
    // Its only component when it has exactly one, else a new tuple sharing them.
    virtual ConstElemNode* simplify() = 0;
    ~ConstElemNode() override = default;

    const ConstElemNode* getComponent(int i) const {
        return const_cast<ConstElemNode*>(this)->getComponent(i);
    }

    // Components ip..ie-1 (ie < 0: to the end); an invalid range stops the run.
    ConstElemNodeGeneral extract(int ip, int ie) const;
    // The single component itself for a one-component range, else a new tuple.
    ConstElemNode* extractRef(int ip, int ie);
    // The int of the only component; more (or no) components stop the run.
    int asInt() const;
    // The kind shared by all components; 0 when empty or mixed.
    ValueType getCommonType() const;
    int hashForward(int m, int k) const;
    int hashBackward(int m, int k) const;
    // The first k components equal those of v (k < 0: all, counts must match).
    int matchesValue(const ElemValue& v, int k) const;
    int matchesElem(const ConstElemNode& e, int k) const;
    // Stores a copy of component i as value cell *pos + i of a data
    // display; *pos advances by the dimension, which is returned.
    int storeValueCells(int* pos, ShowDataCells& rec) const;
};

// Lexicographic a > b over constant elements; different dimensions stop the run.
int ElemGreaterThan(const ConstElemNode& a, const ConstElemNode& b);

class ConstElemNodeValue : public ConstElemNode {
    TALVIK_POOLED_CLASS(ConstElemNodeValue)
public:
    explicit ConstElemNodeValue(int i) : value(i) {}
    explicit ConstElemNodeValue(double d) : value(d) {}
    explicit ConstElemNodeValue(const Value& v) : value(v) {}
    // A data item: a quoted text, an int, a double or plain text.
    explicit ConstElemNodeValue(const char* item) : value(item) {}

    int getDim() const override { return 1; }
    const Value& getValue(int) const override { return value; }
    ConstElemNode* getComponent(int) override { return this; }
    ConstElemNode* simplify() override { return this; }

    Value value;
};

class ConstElemNodeGeneral : public ConstElemNode {
    TALVIK_POOLED_CLASS(ConstElemNodeGeneral)
public:
    // Empty tuple, capacity 0.
    ConstElemNodeGeneral();
    // The components of any constant element.
    explicit ConstElemNodeGeneral(const ConstElemNode& e);
    ConstElemNodeGeneral(const ConstElemNodeGeneral& e);
    // Components ip..ie-1 of e.
    ConstElemNodeGeneral(const ConstElemNode& e, int ip, int ie);
    // The components of a followed by those of b.
    ConstElemNodeGeneral(const ConstElemNode& a, const ConstElemNode& b);
    // One new value node per component of v.
    explicit ConstElemNodeGeneral(const ElemValue& v);
    // The components of the plain items of a data text; any other item
    // stops the run (message 6). An empty text gives an empty tuple.
    explicit ConstElemNodeGeneral(const char* text);
    ~ConstElemNodeGeneral() override;
    ConstElemNodeGeneral& operator=(const ConstElemNodeGeneral&) = delete;

    int getDim() const override { return n; }
    const Value& getValue(int i) const override { return comps()[i]->getValue(0); }
    ConstElemNode* getComponent(int i) override { return comps()[i]; }
    ConstElemNode* simplify() override;

    void append(ConstElemNode* e);
    void appendComponents(ConstElemNode& e);
    void appendValueText(const char* item);
    void appendDouble(double d);
    void appendInt(int i);

    // Appends the items of a read data text in order: a plain item (kind 0)
    // contributes its components, any other kind stops the run (message 6).
    void appendItems(int nItems, ConstElemNode* const* items, const unsigned char* kinds);

    // Tuples of up to this many components keep them in the node itself.
    static constexpr int kInlineComponents = 2;

    int n = 0;
    int capacity = 0;

private:
    // The components: in the node while the capacity allows, else in the
    // array the node points at (the two share their place: 32 bytes a node).
    ConstElemNode** comps() { return capacity <= kInlineComponents ? place_.inline_ : place_.array; }
    ConstElemNode* const* comps() const {
        return capacity <= kInlineComponents ? place_.inline_ : place_.array;
    }
    ConstElemNode** newArray(int cap);
    void freeArray(ConstElemNode** a, int cap);
    void reserve(int needed);
    void setCapacity(int cap);
    // Capacity cap with its storage: the node's own room or a new array.
    void initStorage(int cap);

    union Place {
        ConstElemNode* inline_[kInlineComponents];
        ConstElemNode** array;
    } place_ = {};
};

// The constant element of a data text: its only component for one
// component, else a new tuple sharing the components.
ConstElemNode* parseConstElemNode(const char* text);
