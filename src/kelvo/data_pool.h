// The named work store of the optimisation library: typed items by name
// through which the numerical routines publish and find their scalars and
// work arrays. A lookup never fails: a missing name answers a shared dummy.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

class DataItem {
public:
    DataItem(const char* name, const char* file, int line, int type);
    virtual ~DataItem();
    DataItem(const DataItem&) = delete;
    DataItem& operator=(const DataItem&) = delete;

    virtual int* intValue();       // base: flushes all output streams first
    virtual int* intPointer();
    virtual int* intArray();
    virtual double* doubleValue();
    virtual double* doublePointer();
    virtual double* doubleArray();
    virtual void print(FILE* f) = 0;
    virtual void show();
    virtual int length();
    virtual DataItem* invalidInstance();

    const std::string& name() const { return name_; }
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    int typeCode() const { return type_; }

protected:
    static int fallbackInt;
    static double fallbackDouble;

private:
    std::string name_;
    std::string file_;
    int line_;
    int type_;
};

// Items over storage: an item whose data block came from dp_tracked_malloc
// holds it; the block is freed when the last item over it goes.
class DataItemInt : public DataItem {
public:
    // Referring form: data is the caller's int.
    DataItemInt(const char* name, int* data, const char* file, int line);
    // Owning form: a tracked 4-byte block holding `value`.
    DataItemInt(const char* name, int value, const char* file, int line);
    ~DataItemInt() override;
    int* intValue() override;
    int* intPointer() override;
    int* intArray() override;
    void print(FILE* f) override;

private:
    int* data_;
};

class DataItemIntAry : public DataItem {
public:
    DataItemIntAry(const char* name, int* data, int length, const char* file, int line);
    ~DataItemIntAry() override;
    int* intArray() override;
    void print(FILE* f) override;
    int length() override;
    DataItem* invalidInstance() override;

private:
    int* data_;
    int length_;
};

class DataItemDouble : public DataItem {
public:
    DataItemDouble(const char* name, double* data, const char* file, int line);
    ~DataItemDouble() override;
    double* doubleValue() override;
    double* doublePointer() override;
    double* doubleArray() override;
    void print(FILE* f) override;

private:
    double* data_;
};

class DataItemDoubleAry : public DataItem {
public:
    DataItemDoubleAry(const char* name, double* data, int length, const char* file, int line);
    ~DataItemDoubleAry() override;
    double* doubleArray() override;
    void print(FILE* f) override;
    int length() override;
    DataItem* invalidInstance() override;

private:
    double* data_;
    int length_;
};

// The answer to a lookup of a name that is not registered ("dummy_data").
class DataItemDummy : public DataItem {
public:
    DataItemDummy();
    int* intValue() override;
    int* intPointer() override;
    double* doubleValue() override;
    double* doublePointer() override;
    void print(FILE* f) override;

    static DataItemDummy* instance();

private:
    static int dummyInt;
    static double dummyDouble;
};

class DataPool {
public:
    static DataPool* instance();
    virtual ~DataPool();

    DataItem* get(const char* name, const char* file, int line);
    bool exists(const char* name);
    int remove(const char* name, const char* file, int line);
    // Each add answers 1 when it replaced an item of that name, else 0.
    int addInt(const char* name, int value, const char* file, int line);
    int addIntRef(const char* name, int* p, const char* file, int line);
    int addIntArray(const char* name, int* p, int length, const char* file, int line);
    int addDouble(const char* name, double* p, const char* file, int line);
    int addDoubleArray(const char* name, double* p, int length, const char* file, int line);

private:
    DataPool() = default;
    int put(DataItem* item);

    std::map<std::string, DataItem*, std::less<>> items_;
};

// Tracked allocator: blocks handed to work-store items are freed with them.
// A failed allocation writes "DP error: malloc failed at <file>(<line>):
// size=<n>" to standard error and ends the run with status 1.
void* dp_tracked_malloc(int64_t size, const char* file, int line);
// Frees a tracked block that no item refers to; any other address is ignored.
void dp_tracked_free(void* p);
// 1 while `p` is a live tracked block.
int dp_tracked_is_live(const void* p);

// Start-up globals of the work store, in their order: the dummy item, then
// the tracked allocator's address table (emptied, blocks kept, at exit).
void data_pool_startup_globals();
