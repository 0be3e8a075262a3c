// The one report of unmatched and ambiguous elements found while a model is
// expanded. Writers open entries and add element names; the place that
// decides the run cannot go on sets the owner, closes the entries, prints
// the report, resets it and stops the run.
#pragma once
#include "runtime/block.h"

class ElemMatchReport {
public:
    // Entry kinds.
    enum { UnmatchedInIndex = 0, UnmatchedInCondition = 1, Ambiguous = 2 };

    // Starts an entry; the context (may be null) is kept by pointer.
    void openEntry(int kind, const char* context);
    // Appends one element name (kept by pointer) to the current entry.
    void addElementName(const char* name);
    // Ends the last entry's name list; counts one closing.
    void closeEntries();
    // The name of the declaration being expanded; never printed.
    void setOwner(const char* owner) { owner_ = owner; }
    // Gives the last entry a context (null when there is no entry).
    void setLastContext(const char* context);
    // Message 70, the header when the catalogue asks for details (a default
    // title when none is given), a line end, then one line per entry.
    void print(const char* header) const;
    // Empties the entries; the closing count stays.
    void reset();
    // Empties the entries and the closing count.
    void resetAll();

    const char* owner() const { return owner_; }
    int entryCount() const { return nEntry_; }
    int nameCount() const { return nName_; }
    int closedCount() const { return nClosed_; }
    int entryKind(int i) const { return kind_[i]; }
    const char* entryContext(int i) const { return context_[i]; }

private:
    const char* owner_ = nullptr;
    int nEntry_ = 0;
    int nName_ = 0;
    int nClosed_ = 0;
    Block<int> start_;
    Block<const char*> context_;
    Block<int> kind_;
    Block<const char*> names_;
};

// The run's report.
ElemMatchReport& elem_match_report();
// Makes index areas and conditions write into the run's report (done at
// start; for callers that reset the index-area services).
void bind_elem_match_report();
