// The runtime's dynamic scalar: an int, a double or a text in one 16-byte cell.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/pooled.h"

// Kind of a Value; 0 marks no value or no common kind.
enum ValueType { VT_NONE = 0, VT_INT = 1, VT_DOUBLE = 2, VT_TEXT = 3 };

class PGExpr;

// Powers of 256 modulo m (m > 0), for folding hash steps.
class HashModulus {
public:
    explicit HashModulus(int m);
    std::uint64_t modulus() const { return m_; }
    // 256^n mod m.
    std::uint64_t scaleFor(std::size_t n) const;

private:
    std::uint64_t m_;
    std::uint64_t pow_[9];  // 256^k mod m, k = 0..8
};

// What Value::hash does to h0 modulo m, as an affine map:
// hash(h0, m) == (h0 mod m) * scale + rest, modulo m.
struct HashStep {
    std::uint64_t scale = 1;
    std::uint64_t rest = 0;
    // The step applied to h (0 <= h < m).
    std::uint64_t apply(std::uint64_t h, std::uint64_t m) const { return (h * scale + rest) % m; }
};

class Value {
    TALVIK_POOLED_CLASS(Value)
public:
    Value() : kind_(VT_NONE) { u_.d = 0.0; }
    explicit Value(int i) : kind_(VT_INT) { u_.d = 0.0; u_.i = i; }
    // A double as it is (kind 2); use setNumber for the int/double choice.
    explicit Value(double d) : kind_(VT_DOUBLE) { u_.d = d; }
    // Parses one data item: a quoted text, an int, a double or plain text.
    explicit Value(const char* item);
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
    Value& operator=(double d) { setNumber(d); return *this; }

    // An unquoted item of n bytes without blanks, read as Value(item) reads
    // it when it is an integer of at most nine digits (an optional sign
    // before them) or cannot start a number; false, with nothing set, for
    // the rest. Neither kind of item is a number out of range.
    bool readWordItem(const char* s, std::size_t n);
    // Int when d is integral and within int range, else double.
    void setNumber(double d);
    // Text: a copy of s in the value character buffer.
    void setText(const char* s);
    // The first n bytes of s as text (s need not end there).
    void setTextBytes(const char* s, std::size_t n);
    // The value of an evaluated expression program: its text (at most 100
    // characters) when the program's value is a text, else its number.
    void readFrom(PGExpr* expr);

    ValueType getType() const { return kind_; }
    int intValue() const { return u_.i; }
    double doubleValue() const { return u_.d; }
    const char* textValue() const { return u_.s; }

    // Casts; a text stops the run (messages 130 and 131).
    operator int() const;
    operator double() const;

    // Exact comparisons: ints and doubles compare as numbers, every text is
    // greater than every number, NaN equals nothing.
    static int greaterThan(const Value& a, const Value& b);
    static int lessThan(const Value& a, const Value& b) { return greaterThan(b, a); }
    static int equals(const Value& a, const Value& b);
    static int notEquals(const Value& a, const Value& b) { return !equals(a, b); }
    static int greaterOrEqual(const Value& a, const Value& b) {
        return greaterThan(a, b) || equals(a, b);
    }
    static int lessOrEqual(const Value& a, const Value& b) {
        return greaterThan(b, a) || equals(a, b);
    }

    // Folds the value's bytes into h0 modulo m; the result lies in [0, m).
    // An integral double within int range hashes as that int, so values that
    // compare equal hash alike.
    int hash(int h0, int m) const;
    static int hash(const Value& v, int h0, int m) { return v.hash(h0, m); }
    // hash(., m) as a step: the value's bytes read once, then applied to any
    // h0 (a tuple hashed forward and backward reads each component once).
    HashStep hashStep(const HashModulus& mod) const;

    // Writes the value on MsgStream (a text between double quotes).
    void print() const;
    // The value as text: a double with 15 digits after the point, a text
    // quoted while the quoting switch is on. Valid until the next call; null
    // for the empty value.
    const char* toQuotedText() const;
    // The value without quotes into buf (at most size - 1 bytes and a NUL).
    char* toText(int size, char* buf) const;

    // The process-wide text-quoting switch (on at start); returns the old state.
    static int setTextQuoting(int on);
    static int textQuoting();

private:
    ValueType kind_;
    union {
        int i;
        double d;
        const char* s;
    } u_;
};

static_assert(sizeof(Value) == 16, "Value is one 16-byte cell");

// Whether a data item is a decimal number too large for a double (which the
// parser would take as infinity).
bool number_out_of_range(const char* item);
