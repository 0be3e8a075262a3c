// Named-argument keywords of the model declarations.
//
// Each keyword is one program-wide object (keywords()); binding a value
// stores it in that object and yields the object, and a declaration collects
// the objects it receives in an ArgumentList and reads the values back
// through the list's getters:
//   Set s(ArgumentList(bind(keywords().name, "City")));
// The values live in the keyword objects, so a value is read within its own
// statement; a text is kept as the caller's pointer (bind literals).
//
// Holders of pooled objects (a Set copy, an IndexArea, a Parameter) reach
// those classes through keyword_seams(); teardown empties the holders before
// the pools go.
#pragma once
#include "expr/distribution.h"
#include "runtime/block.h"

class ConstElemNode;
class ConstElemNodeGeneral;
class Element;
class ElemNode;
class Expression;
class IndexArea;
class Parameter;
class Set;
class SetArc;
class SetNode;
class Value;

// The index element of an index argument: its node and its domain's node.
struct IndexPair {
    ElemNode* node = nullptr;
    SetNode* domain = nullptr;
};

// Where the keyword holders meet the model classes that own their values.
// A null pointer keeps nothing (a copy is not made, nothing is freed).
// Index areas are copied and freed as IndexArea does unless replaced.
struct KeywordSeams {
    Set* (*set_copy)(const Set& s) = nullptr;
    void (*set_delete)(Set* s) = nullptr;
    // A new arc to the set's node with the set's index.
    SetArc* (*set_arc)(const Set& s) = nullptr;
    // A new pooled index area over the element (a tuple included); *pair
    // takes the element.
    IndexArea* (*area_of_element)(const Element& e, IndexPair* pair) = nullptr;
    // A new pooled index area over the set, with the index element when e
    // is not null; *pair takes the element.
    IndexArea* (*area_of_set)(const Set& s, const Element* e, IndexPair* pair) = nullptr;
    IndexArea* (*area_copy)(const IndexArea* a) = nullptr;
    void (*area_delete)(IndexArea* a) = nullptr;
    // A new Parameter from the parameter pool, assigned from the expression.
    Parameter* (*parameter_of)(const Expression& e) = nullptr;
    void (*parameter_delete)(Parameter* p) = nullptr;
};
KeywordSeams& keyword_seams();

// ---- distributions ----
class UniformDistribution : public Distribution {
public:
    UniformDistribution() = default;
    explicit UniformDistribution(const ConstElemNode* source) : source_(source) {}
    // a + (b - a) r with a, b the source's components 0 and 1 and r drawn
    // from [0, 1). Random data are not available in this program: the draw
    // reports the missing function and takes the fatal exit.
    double draw() override;
    int kindCode() const override { return 12; }
    const ConstElemNode* source() const { return source_; }
    void setSource(const ConstElemNode* s) { source_ = s; }

private:
    const ConstElemNode* source_ = nullptr;
};

// ---- value holders ----
class AuxArgumentStr {
public:
    void set(const char* v) { value_ = v; }
    const char* get() const { return value_; }
    void clear() { value_ = nullptr; }

private:
    const char* value_ = nullptr;
};

class AuxArgumentInt {
public:
    // A number truncated toward zero.
    void set(const Value& number);
    void set(int v) { value_ = v; }
    int get() const { return value_; }
    void clear() { value_ = 0; }

private:
    int value_ = 0;
};

class AuxArgumentDouble {
public:
    void set(const Value& number);
    void set(double v) { value_ = v; }
    void set(int v) { value_ = v; }
    double get() const { return value_; }
    void clear() { value_ = 0.0; }

private:
    double value_ = 0.0;
};

class AuxArgumentSet {
public:
    AuxArgumentSet() = default;
    AuxArgumentSet(const AuxArgumentSet&) = delete;
    AuxArgumentSet& operator=(const AuxArgumentSet&) = delete;
    ~AuxArgumentSet() { clear(); }
    // Keeps a copy of the set; the earlier copy is destroyed.
    void set(const Set& s);
    const Set* get() const { return set_; }
    // A new arc to the set's node; null when no set is held.
    SetArc* makeArc() const;
    void clear();

private:
    Set* set_ = nullptr;
};

class AuxArgumentIndexArea {
public:
    AuxArgumentIndexArea() = default;
    AuxArgumentIndexArea(const AuxArgumentIndexArea&) = delete;
    AuxArgumentIndexArea& operator=(const AuxArgumentIndexArea&) = delete;
    ~AuxArgumentIndexArea() { clear(); }
    // Each builds a new index area (the earlier one is freed) and keeps the
    // index pair. An element tuple is an Element.
    void set(const Element& e);
    void set(const Set& s, const Element& e);
    // Takes over an area built by the caller, with its pair.
    void set(IndexArea* area, const IndexPair& pair);
    // A new copy of the area; null when none is held.
    IndexArea* copyArea() const;
    IndexArea* area() const { return area_; }
    const IndexPair& pair() const { return pair_; }
    void clear();

private:
    IndexArea* area_ = nullptr;
    IndexPair pair_;
};

class AuxArgumentIndexAreaSet {
public:
    // From an element: an area over it. From a set: an area over the set
    // and a copy of the set.
    void set(const Element& e);
    void set(const Set& s);
    IndexArea* area() const { return area_.area(); }
    const IndexPair& pair() const { return area_.pair(); }
    const Set* getSet() const { return set_.get(); }
    void clear();

private:
    AuxArgumentIndexArea area_;
    AuxArgumentSet set_;
};

class AuxArgumentParameter {
public:
    AuxArgumentParameter() = default;
    AuxArgumentParameter(const AuxArgumentParameter&) = delete;
    AuxArgumentParameter& operator=(const AuxArgumentParameter&) = delete;
    ~AuxArgumentParameter() { clear(); }
    // A new Parameter assigned from the expression; the earlier one is freed.
    void set(const Expression& e);
    Parameter* get() const { return param_; }
    void clear();

private:
    Parameter* param_ = nullptr;
};

class AuxArgumentDistribution {
public:
    // Copies the distribution's source.
    void set(const UniformDistribution& d) { dist_.setSource(d.source()); }
    UniformDistribution* get() { return &dist_; }
    void clear() { dist_.setSource(nullptr); }

private:
    UniformDistribution dist_;
};

// ---- keywords ----
class Argument {
public:
    // The text that messages print.
    virtual const char* text() const = 0;
    // Unique per keyword class.
    virtual int tag() const = 0;
    virtual ~Argument() = default;
    virtual bool sameKind(const Argument& other) const { return tag() == other.tag(); }
    // Message 105 with the keyword, where and what; fatal exit.
    [[noreturn]] virtual void error(const char* where, const char* what) const;
    // Writes the keyword's number into dst; only the interval ends have one.
    virtual void record(ConstElemNodeGeneral* dst) const;
    // Puts the keyword back to its initial value.
    virtual void clear() = 0;
};

class AuxArgumentStrImpl : public Argument {
public:
    void set(const char* v) { value.set(v); }
    const char* get() const { return value.get(); }
    void clear() override { value.clear(); }
    AuxArgumentStr value;
};

class AuxArgumentIntImpl : public Argument {
public:
    void set(const Value& number) { value.set(number); }
    void set(int v) { value.set(v); }
    int get() const { return value.get(); }
    void clear() override { value.clear(); }
    AuxArgumentInt value;
};

class AuxArgumentDoubleImpl : public Argument {
public:
    void set(const Value& number) { value.set(number); }
    void set(double v) { value.set(v); }
    void set(int v) { value.set(v); }
    double get() const { return value.get(); }
    void clear() override { value.clear(); }
    AuxArgumentDouble value;
};

class AuxArgumentSetImpl : public Argument {
public:
    void set(const Set& s) { value.set(s); }
    const Set* get() const { return value.get(); }
    SetArc* makeArc() const { return value.makeArc(); }
    void clear() override { value.clear(); }
    AuxArgumentSet value;
};

class AuxArgumentIndexAreaImpl : public Argument {
public:
    void set(const Element& e) { value.set(e); }
    void set(const Set& s, const Element& e) { value.set(s, e); }
    void set(IndexArea* area, const IndexPair& pair) { value.set(area, pair); }
    IndexArea* copyArea() const { return value.copyArea(); }
    IndexArea* area() const { return value.area(); }
    const IndexPair& pair() const { return value.pair(); }
    void clear() override { value.clear(); }
    AuxArgumentIndexArea value;
};

class AuxArgumentIndexAreaSetImpl : public Argument {
public:
    void set(const Element& e) { value.set(e); }
    void set(const Set& s) { value.set(s); }
    IndexArea* area() const { return value.area(); }
    const IndexPair& pair() const { return value.pair(); }
    const Set* getSet() const { return value.getSet(); }
    void clear() override { value.clear(); }
    AuxArgumentIndexAreaSet value;
};

class AuxArgumentParameterImpl : public Argument {
public:
    void set(const Expression& e) { value.set(e); }
    Parameter* get() const { return value.get(); }
    void clear() override { value.clear(); }
    AuxArgumentParameter value;
};

class AuxArgumentDistributionImpl : public Argument {
public:
    void set(const UniformDistribution& d) { value.set(d); }
    UniformDistribution* get() { return value.get(); }
    void clear() override { value.clear(); }
    AuxArgumentDistribution value;
};

#define TALVIK_KEYWORD(CLASS, BASE, TEXT, TAG)                     \
    class CLASS : public BASE {                                    \
    public:                                                        \
        const char* text() const override { return TEXT; }         \
        int tag() const override { return TAG; }                   \
    };

TALVIK_KEYWORD(ArgumentName, AuxArgumentStrImpl, "name", 1)
TALVIK_KEYWORD(ArgumentDescription, AuxArgumentStrImpl, "description", 2)
TALVIK_KEYWORD(ArgumentSuperSet, AuxArgumentSetImpl, "superSet", 3)
TALVIK_KEYWORD(ArgumentIndex, AuxArgumentIndexAreaImpl, "index", 6)
TALVIK_KEYWORD(ArgumentSet, AuxArgumentSetImpl, "set", 7)
TALVIK_KEYWORD(ArgumentDomain, AuxArgumentSetImpl, "domain", 8)
TALVIK_KEYWORD(ArgumentMode, AuxArgumentIndexAreaSetImpl, "mode", 9)
TALVIK_KEYWORD(ArgumentResource, AuxArgumentIndexAreaImpl, "resource", 10)
TALVIK_KEYWORD(ArgumentDuration, AuxArgumentIndexAreaImpl, "duration", 11)
TALVIK_KEYWORD(ArgumentTimeStep, AuxArgumentIndexAreaImpl, "timeStep", 12)
TALVIK_KEYWORD(ArgumentDueDate, AuxArgumentParameterImpl, "duedate", 13)
TALVIK_KEYWORD(ArgumentDefaultVal, AuxArgumentIntImpl, "defaultval", 14)
TALVIK_KEYWORD(ArgumentBy, AuxArgumentDoubleImpl, "by", 17)
TALVIK_KEYWORD(ArgumentDist, AuxArgumentDistributionImpl, "dist", 22)
TALVIK_KEYWORD(ArgumentMean, AuxArgumentDoubleImpl, "mean", 23)
TALVIK_KEYWORD(ArgumentSd, AuxArgumentDoubleImpl, "sd", 24)
TALVIK_KEYWORD(ArgumentMeanlog, AuxArgumentDoubleImpl, "meanlog", 27)
TALVIK_KEYWORD(ArgumentSdlog, AuxArgumentDoubleImpl, "sdlog", 28)
TALVIK_KEYWORD(ArgumentShape, AuxArgumentDoubleImpl, "shape", 29)
TALVIK_KEYWORD(ArgumentShape1, AuxArgumentDoubleImpl, "shape1", 30)
TALVIK_KEYWORD(ArgumentShape2, AuxArgumentDoubleImpl, "shape2", 31)
TALVIK_KEYWORD(ArgumentDf, AuxArgumentDoubleImpl, "df", 32)
TALVIK_KEYWORD(ArgumentDf1, AuxArgumentDoubleImpl, "df1", 33)
TALVIK_KEYWORD(ArgumentDf2, AuxArgumentDoubleImpl, "df2", 34)
TALVIK_KEYWORD(ArgumentLocation, AuxArgumentDoubleImpl, "location", 35)
TALVIK_KEYWORD(ArgumentScale, AuxArgumentDoubleImpl, "scale", 36)
TALVIK_KEYWORD(ArgumentStableindex, AuxArgumentDoubleImpl, "stableindex", 37)
TALVIK_KEYWORD(ArgumentSkewness, AuxArgumentIntImpl, "skewness", 38)
TALVIK_KEYWORD(ArgumentNode, AuxArgumentSetImpl, "nodes", 39)
TALVIK_KEYWORD(ArgumentArc, AuxArgumentSetImpl, "arcs", 40)
TALVIK_KEYWORD(ArgumentUntil, AuxArgumentIntImpl, "until", 42)
TALVIK_KEYWORD(ArgumentData, AuxArgumentParameterImpl, "data", 43)
TALVIK_KEYWORD(ArgumentWeight, AuxArgumentParameterImpl, "data", 44)
TALVIK_KEYWORD(ArgumentTarget, AuxArgumentParameterImpl, "data", 45)
TALVIK_KEYWORD(ArgumentDfoprog, AuxArgumentStrImpl, "dfoprog", 46)

// An int with an index area as second part.
class ArgumentDim : public AuxArgumentIntImpl {
public:
    const char* text() const override { return "dim"; }
    int tag() const override { return 5; }
    void set(const Value& number) { value.set(number); }
    void set(int v) { value.set(v); }
    void set(const Element& e) { area.set(e); }
    IndexArea* copyArea() const { return area.copyArea(); }
    const IndexPair& pair() const { return area.pair(); }
    void clear() override {
        value.clear();
        area.clear();
    }
    AuxArgumentIndexArea area;
};

// A set and a double.
class ArgumentFromTo : public Argument, public AuxArgumentSet, public AuxArgumentDouble {
public:
    using AuxArgumentDouble::set;
    using AuxArgumentSet::set;
    const Set* getSet() const { return AuxArgumentSet::get(); }
    double getDouble() const { return AuxArgumentDouble::get(); }
    void clear() override {
        AuxArgumentSet::clear();
        AuxArgumentDouble::clear();
    }
};
TALVIK_KEYWORD(ArgumentFrom, ArgumentFromTo, "from", 15)
TALVIK_KEYWORD(ArgumentTo, ArgumentFromTo, "to", 16)

// The interval ends: a double that record writes into an element.
class ArgumentLR {
public:
    virtual ~ArgumentLR() = default;
};
class ArgumentIntervalEnd : public Argument, public ArgumentLR, public AuxArgumentDouble {
public:
    void record(ConstElemNodeGeneral* dst) const override;
    void clear() override { AuxArgumentDouble::clear(); }
};
TALVIK_KEYWORD(ArgumentLeft, ArgumentIntervalEnd, "left", 18)
TALVIK_KEYWORD(ArgumentRight, ArgumentIntervalEnd, "right", 19)
TALVIK_KEYWORD(ArgumentOLeft, ArgumentIntervalEnd, "oleft", 20)
TALVIK_KEYWORD(ArgumentORight, ArgumentIntervalEnd, "oright", 21)

#undef TALVIK_KEYWORD

// The declarations' type keyword: a pointer to one of the six type objects
// (talvik_type_object(0..5)) or to any other int.
class ArgumentOType : public Argument {
public:
    const char* text() const override { return "nodes"; }
    int tag() const override { return 41; }
    void set(const int* typeObject) { type_ = typeObject; }
    const int* get() const { return type_; }
    void clear() override { type_ = nullptr; }

private:
    const int* type_ = nullptr;
};

// The keyword objects, in the order they are made (and the reverse of the
// order they end in).
struct Keywords {
    ArgumentName name;
    ArgumentDescription description;
    ArgumentDim dim;
    ArgumentArc arcs;
    ArgumentNode nodes;
    ArgumentOType type;
    ArgumentUntil until;
    ArgumentIndex index;
    ArgumentFrom from;
    ArgumentTo to;
    ArgumentBy by;
    ArgumentLeft left;
    ArgumentRight right;
    ArgumentOLeft oleft;
    ArgumentORight oright;
    ArgumentDist dist;
    ArgumentMean mean;
    ArgumentSd sd;
    ArgumentMeanlog meanlog;
    ArgumentSdlog sdlog;
    ArgumentShape shape;
    ArgumentShape1 shape1;
    ArgumentShape2 shape2;
    ArgumentDf df;
    ArgumentDf1 df1;
    ArgumentDf2 df2;
    ArgumentLocation location;
    ArgumentScale scale;
    ArgumentStableindex stableindex;
    ArgumentSkewness skewness;
    ArgumentDfoprog dfoprog;
    ArgumentData data;
    ArgumentTarget target;
    ArgumentWeight weight;
    ArgumentSuperSet superSet;
    ArgumentSet set;
    ArgumentDomain domain;
    ArgumentMode mode;
    ArgumentResource resource;
    ArgumentDuration duration;
    ArgumentTimeStep timeStep;
    ArgumentDueDate duedate;
    ArgumentDefaultVal defaultval;

    static constexpr int kCount = 43;
    // Every keyword in the order above.
    Argument* at(int i);
    // Puts every keyword back to its initial value, freeing what it holds.
    void clear();
};

// The program-wide keyword objects (made on first use at the latest).
Keywords& keywords();
// 1 while the keyword objects exist.
int keywords_exist();

// Stores the value(s) in the keyword and yields the keyword.
template <class K, class... V>
K& bind(K& keyword, const V&... value) {
    keyword.set(value...);
    return keyword;
}

// The keywords one declaration received. Does not own them.
class ArgumentList {
public:
    explicit ArgumentList(const Argument& a);
    ArgumentList(const Argument& a, const Argument& b);
    ArgumentList(const Argument& a, const Argument& b, const Argument& c);
    ~ArgumentList();
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    // A keyword already in the list ends the run through its error.
    void append(const Argument& a);
    // Position of the first argument of the keyword's kind, or -1.
    int find(const Argument& keyword) const;
    int count() const { return count_; }
    const Argument* at(int i) const { return args_[i]; }

    // Getters: when the keyword is present, its value from the keyword
    // object; else the value noted.
    const char* getName() const;         // null
    const char* getDescription() const;  // null
    const char* getDfoprog() const;      // null
    int getDim() const;                  // 1
    IndexArea* getIndex() const;         // a new copy; null
    IndexPair getIndexPair() const;      // empty pair
    const Set* getSet() const;           // null
    const Set* getDomain() const;        // null
    const Set* getSuperSet() const;      // null
    IndexArea* getMode() const;          // the area itself; null
    IndexPair getModePair() const;       // empty pair
    IndexArea* getResource() const;      // a new copy; null
    IndexPair getResourcePair() const;
    IndexArea* getDuration() const;
    IndexPair getDurationPair() const;
    IndexArea* getTimeStep() const;
    IndexPair getTimeStepPair() const;
    int hasMode() const { return find(keywords().mode); }
    int hasResource() const { return find(keywords().resource); }
    int hasDuration() const { return find(keywords().duration); }
    int hasTimeStep() const { return find(keywords().timeStep); }
    Parameter* getData() const;          // null
    Parameter* getTarget() const;        // null
    UniformDistribution* getDist() const;  // null
    int getUntil() const;                // 0
    // 0 to 5 for the six type objects, -2 for any other object; -1 absent.
    int getType() const;

private:
    bool has(const Argument& keyword) const { return find(keyword) >= 0; }

    int count_ = 0;
    Block<const Argument*> args_;
};
