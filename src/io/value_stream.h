// ValueStream: one data statement (name "=" items ";") read from a data
// file, a "-data" text or an in-memory text, or a CSV table wrapped as one
// data object.
#pragma once
#include <memory>
#include <string>

#include "runtime/block.h"
#include "runtime/pooled.h"

class ConstElemNode;
class ConstElemNodeGeneral;
class DataTable;
class TupleComponents;

// Item kinds.
enum DataItemKind { DI_PLAIN = 0, DI_TUPLE = 1, DI_RANGE = 2, DI_SET = 3 };

class ValueStream {
    TALVIK_POOLED_CLASS(ValueStream)
public:
    // Empty; readData(0, 1) fills it with a whole statement, head included.
    ValueStream();
    // One statement body read from `text`, up to its first ";" or its end.
    explicit ValueStream(const char* text);
    // A statement of a data file whose head "name =" has been read: reads
    // the items and stores the token that ended them (1 or 0) in *lastToken.
    ValueStream(const char* source, int* lastToken, const char* dataName);
    // A CSV table as one data object (takes the table over).
    explicit ValueStream(DataTable* t);
    // Makes the stream the table-backed object of t (takes t over).
    void attachTable(DataTable* t);
    ~ValueStream();
    ValueStream(const ValueStream&) = delete;
    ValueStream& operator=(const ValueStream&) = delete;

    // Reads one statement (its head too when readHead is set). Returns 1
    // after ";", 0 at the end of the input, -1 when readHead is set and the
    // input is already at its end.
    int readData(int reportProgress, int readHead);

    // Bracket readers: each reads after its opening bracket up to and
    // including the closer and returns the closer's token, 0 when the input
    // ends first.
    int ReadValueInBrace(ConstElemNodeGeneral* tuple, int* wildcardFlag);
    int ReadValueInMiddleBrace(ConstElemNodeGeneral* set);
    int ReadValueInAngularBrace(int* nSlots, Block<ConstElemNode*>& slots, int* wildcardFlag);

    void addItem(ConstElemNode* item, int kind, int reportProgress);
    // Appends the fixed template slots from *p up to the next wildcard slot.
    void applyTemplate(int n, Block<ConstElemNode*>& slots, int* p, int reportProgress);

    // Exactly three items: plain, range marker, plain.
    int isRange() const;
    // The text of the first item when it is a single text value, else null.
    const char* firstItemText() const;
    // Expands the wildcard tuples, nExtra values belonging to each tuple.
    void checkWildcards(int nExtra);
    int isWildcardTuple(int i) const;
    void fillWildcard(int t, int* pos);

    std::string sourceName;
    std::string name;
    int count = 0;
    Block<ConstElemNode*> items;
    Block<unsigned char> kinds;  // DataItemKind per item
    int line = -1;
    Block<int> lines;
    // The line of each item's own token: `lines` holds the counter when the
    // item was appended, which for a value is after the token that follows.
    Block<int> tokenLines;
    int wildcard = 0;
    DataTable* table = nullptr;
    // What the items' lines count in: the data file, or the name of the
    // text they were read from ("-data"); "" when unnamed.
    const std::string& inputName() const { return inputName_; }

private:
    std::string inputName_;
    // The line addItem records as the token's own (-1: the current line).
    int tokenLine_ = -1;
    void appendAsValue(ConstElemNode* item, int n, Block<ConstElemNode*>& slots, int* p, int rp);
    void expandRange(int n, Block<ConstElemNode*>& slots, int* p, int rp);
    void removeNullItems();
    // Capacity of the item arrays cut to the item count.
    void fitToCount();
    void checkSets();
    [[noreturn]] void syntaxError(int no, const char* detail);
    // The current token as a data item; a number beyond a double's range is
    // a syntax error at its line.
    ConstElemNode* dataValue();
    // The same for component d of a tuple: a node read before for an equal
    // item where the statement's tuples can share it (*shared set then).
    ConstElemNode* tupleComponent(int d, bool* shared);
    // Equal items of the statement's tuples, while it is read.
    std::unique_ptr<TupleComponents> tupleComponents_;
    // The first component of the tuple ReadValueInBrace read last is shared.
    bool firstComponentShared_ = false;
    // The source messages name: the source file, else what the installed
    // text was called (the -data argument), else "".
    const char* messageSource() const;
    // Ends the run when a range of nTerms elements, each costing at least
    // bytesPerTerm, cannot fit in memory.
    void checkRangeFits(long long nTerms, long long bytesPerTerm);
    // The same for the range statement "first .. last ;" just read.
    void checkRangeStatementFits();
    // Ends the run, with the place, when the numeric range items[at] ..
    // items[at + 2] has more elements than a set holds.
    void checkRangeCount(int at);
};

// The progress text of one item: "..." for a range marker, otherwise its
// components separated by "," ("*" for a wildcard) in "[...]" for a tuple
// and "{...}" for a set; long items show their first 21 and last 20
// components. At most size - 1 bytes and a NUL.
char* describe_data_item(const ConstElemNode* item, int kind, int size, char* buf);

// The plain value of a value token: a quoted item stays a text (also where
// it reads as a number), an unquoted one is parsed as a data item.
ConstElemNode* make_data_value(const char* text, bool quoted);

// Ends the run with a message naming the byte-order mark when a statement's
// name starts with one (it would print as an invisible name).
void refuse_byte_order_mark(const std::string& name, const char* source);
