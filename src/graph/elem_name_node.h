// ElemNameNode: a named element (declared, or anonymous over a set) that
// runs over its domain set and holds one current value. It keeps its
// numbered definitions (definition 0 is the shared empty set arc), can hold
// a fixed value, and can stand for the pair of two component elements.
#pragma once
#include "graph/elem_node.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class SetNode;

class ElemNameNode : public ElemNode {
    TALVIK_POOLED_CLASS(ElemNameNode)
public:
    // A declared element; with a set, its domain arc and definition 1.
    ElemNameNode(const char* name, const char* secondText, SetNode* set, ElemNode* index);
    // An anonymous element over the set, named "SetElem[serial]".
    ElemNameNode(SetNode* set, ElemNode* index);
    ~ElemNameNode() override = default;
    ElemNameNode(const ElemNameNode&) = delete;
    ElemNameNode& operator=(const ElemNameNode&) = delete;

    // Adds a definition over the set (no index element).
    void setDomainSet(SetNode* set);
    // The current value with the set and position it was taken from; a
    // two-component value on a pair element also sets both components.
    void setCurrentValue(const ElemValue& value, ConstSetNode* set, int position);
    // The same with the value of the set's element node at position.
    void setCurrentNode(const ConstElemNode& node, ConstSetNode* set, int position);
    // Appends a definition with the domain arc.
    void appendDefinition(SetArc* domainArc);
    // Clears the free flag without touching the value.
    void markFixed();
    ElemNode* getPairComponent(int i) const;

    const char* getName() const { return name_; }
    const char* getSecondText() const { return secondText_; }
    int getSerial() const { return serial_; }
    bool isAnonymous() const { return isAnonymous_ != 0; }
    bool isFreeElem() const { return isFree_ != 0; }
    bool isPair() const { return elemKind_ == 2; }
    SetArc* domainArc() const { return domainArc_; }
    const ElemValue& currentValue() const { return currentValue_; }

    // ElemNode operations.
    ElemValue getElemValue() const override { return currentValue_; }
    ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond, ElemRefList& outer) override;
    ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond) override;
    int getlastContNum() const override { return nDefs_ - 1; }
    ElemNode* refresh() override;
    void collectElemNameNodes(int cn, ElemRefList& out) override { collectSelf(cn, out); }
    void collectElemNameNodesRenewed(int cn, ElemRefList& out) override { collectSelf(cn, out); }
    void collectElemNameNodesDirect(int cn, ElemRefList& out) override { collectSelf(cn, out); }
    int newDefinition() override;
    bool isUpToDate(int cn) const override;
    int appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) override;
    int appendFactors(int& count, Block<ElemNode*>& list) override;
    int getDim() const override;
    ConstElemNode* getFixedValue() const override;
    void setFixedVal(ElemNode* source) override;
    void releaseFixedVal() override;
    char* ContChar(int size, char* buf) const override;
    bool equalsElemNameNode(const ElemNameNode* other) const override;
    bool equalsConstElemNode(const ConstElemNode*) const override { return false; }
    bool equalsElemEntityNode(const ElemEntityNode*) const override { return false; }
    bool equals(const ElemNode* other) const override { return other->equalsElemNameNode(this); }
    int getValuePosition() const override { return valuePosition_; }
    ConstSetNode* getValueSet() const override { return valueSet_; }
    void setValueSource(ConstSetNode* set, int position) override;
    ConstSetNode* getDomainConstSet(int cn) override;
    SetArc* getDomainArc() const override { return definitionArc(-1); }
    SetArc* getDomainArc(int cn) const override { return definitionArc(cn); }
    ElemNode* replacement() override { return nullptr; }
    bool isFixed() const override { return !isFree_ && currentValue_.nDim > 0; }
    ElemNameNode* asElemNameNode() override { return this; }
    void getComponents(Block<ElemNode*>& list) override;
    void setComponentsFrom(ElemNode* node) override;
    void setPairComponents(ElemNode* a, ElemNode* b) override;
    ElemNode* standsFor() override;
    bool domainHasSetType() const override;
    int getOpenFlag() const override;
    void setName(const char* text) override;
    void reserved37() override {}
    // The name ("<NONAME>"); flag 0 adds the definitions in braces.
    void print(int flag, int cn) const override;

private:
    void init(const char* name, const char* secondText, SetNode* set, ElemNode* index, int anonymous);
    void collectSelf(int cn, ElemRefList& out);
    // The domain arc of definition cn (negative: the latest); null outside.
    SetArc* definitionArc(int cn) const;
    const char* shownName() const { return name_ ? name_ : "<NONAME>"; }

    // The numbered definitions: the domain arc of each.
    char* name_ = nullptr;
    char* secondText_ = nullptr;
    int nDefs_ = 0;
    Block<SetArc*> defs_;

    SetArc* domainArc_ = nullptr;
    ElemValue currentValue_;
    int valuePosition_ = 0;
    ConstSetNode* valueSet_ = nullptr;
    int serial_ = 0;
    int isFree_ = 1;
    int isAnonymous_ = 0;
    Block<ElemNode*> pairComponents_;
    int elemKind_ = 0;
};

// Makes the named-element operations that constant index areas and graphs
// call reach this class (done at start; tests that replace them call it).
void register_named_elem_ops();

// collectElemNameNodes of any element node at its latest definition.
void collect_elem_name_nodes_latest(ElemNode* e, ElemRefList& out);
