// The list displays of the cleaning, on the report unit.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "prep/clean_steps.h"
#include "prep/core_settings.h"
#include "prep/problem_entries.h"
#include "prep/trace_units.h"

namespace {

// A row of exactly 100 entries is still shown; the 101st triggers the message.
constexpr int kRowShown = 100;

// Lines are dropped silently when the report unit is not connected, so the displays need no check
// of their own before calling this.
void report_line(const std::string& s) {
    if (report_unit_connected()) unit_write(kReportUnit, "(a)", {ftn_text(s.c_str(), static_cast<int>(s.size()))});
}

void count_line(const char* text, int32_t count) {
    if (report_unit_connected()) unit_write(kReportUnit, "(a,i10)", {ftn_text(text), ftn_int(count)});
}

void count_line2(const char* text, const char* text2, int32_t count) {
    if (report_unit_connected())
        unit_write(kReportUnit, "(a,a,i10)", {ftn_text(text), ftn_text(text2), ftn_int(count)});
}

// The format must hold exactly one long long conversion. Text beyond 63 characters is cut rather
// than written past the buffer.
std::string fmt(const char* f, long long v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
std::string fmtd(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// Ten items a line; the first line carries the row prefix, the others
// 8 blanks.
void item_lines(const std::string& prefix, const std::vector<std::string>& items, const std::string& indent) {
    // 23 items give lines of 10, 10 and 3. The last line is written after the loop, so 10 items
    // give one line, and an empty list still prints the prefix.
    std::string line = prefix;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0 && k % 10 == 0) {
            report_line(line);
            line = indent;
        }
        line += items[k];
    }
    report_line(line);
}

// Eight characters for rows up to 999, as in "(  7)   ", which matches the 8-blank indent of the
// continuation lines.
std::string row_prefix(int32_t row) { return "(" + fmt("%3lld", row) + ")   "; }

// The rows of a list; per row its entries, and optional extra lines. Ends
// the whole display at the first row of more than 100 entries.
template <class Extra>
void rows_display(const char* tooMany, int32_t nrows, const int32_t* head, const int32_t* key, const int32_t* next,
                  const Extra& extra) {
    // Heads and links are 1-based with 0 as the end. A row is gathered before it is printed, so
    // one that is too long shows nothing of itself, while the rows before it are already out. The
    // limit also stops a chain that loops.
    for (int32_t r = 1; r <= nrows; ++r) {
        std::vector<int32_t> nodes;
        for (int32_t p = head[r - 1]; p != 0; p = next[p - 1]) {
            nodes.push_back(p);
            if (nodes.size() > static_cast<size_t>(kRowShown)) {
                report_line(tooMany);
                return;
            }
        }
        if (nodes.empty()) {
            report_line(row_prefix(r) + "  EMPTY");
            continue;
        }
        std::vector<std::string> items;
        for (int32_t p : nodes) items.push_back(fmt("%8lld", key[p - 1]));
        item_lines(row_prefix(r), items, std::string(8, ' '));
        // Receives the same nodes in the same order, so that further lines match the keys just
        // printed.
        extra(nodes);
    }
}

}  // namespace

// Rows are functions, with a line of columns followed by one of coefficients. A count below 1
// returns before head is read.
int disln(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head, const int32_t* col,
          const int32_t* next, const double* val) {
    (void)nvar;
    if (get_output_level() < 3) return 0;
    count_line("disln: Number of nonzero in linear term ", count);
    if (count < 1) return 0;
    rows_display("disln: TOO MANY NONZ in ONE ROW", nfnc, head, col, next, [&](const std::vector<int32_t>& nodes) {
        std::vector<std::string> items;
        for (int32_t p : nodes) items.push_back(fmtd("%10.3E", val[p - 1]));
        item_lines(std::string(7, ' '), items, std::string(7, ' '));
    });
    return 0;
}

// Rows are variables here, and three parallel lines give the partner, the function and the value
// of each entry. It walks the lists itself because rows_display writes empty rows to the report
// alone, while this one sends them to standard output as well.
int disqd(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head,
          const int32_t* partner, const int32_t* next, const int32_t* func, const double* val) {
    (void)nfnc;
    if (get_output_level() < 2) return 0;
    count_line("disqd: Number of nonzero in quadratic term ", count);
    if (count < 1) return 0;
    for (int32_t r = 1; r <= nvar; ++r) {
        std::vector<int32_t> nodes;
        for (int32_t p = head[r - 1]; p != 0; p = next[p - 1]) {
            nodes.push_back(p);
            if (nodes.size() > static_cast<size_t>(kRowShown)) {
                report_line("disqd: TOO MANY NONZ in ONE ROW");
                return 0;
            }
        }
        if (nodes.empty()) {
            const std::string s = row_prefix(r) + "  EMPTY";
            unit_write(kStdoutUnit, "(a)", {ftn_text(s.c_str(), static_cast<int>(s.size()))});
            report_line(s);
            continue;
        }
        std::vector<std::string> a, b, c;
        for (int32_t p : nodes) {
            a.push_back(fmt("%8lld", partner[p - 1]));
            b.push_back(fmt("%8lld", func[p - 1]));
            c.push_back(fmtd("%20.10f", val[p - 1]));
        }
        item_lines(row_prefix(r), a, std::string(8, ' '));
        item_lines(std::string(7, ' '), b, std::string(7, ' '));
        item_lines(std::string(7, ' '), c, std::string(7, ' '));
    }
    return 0;
}

int disgd(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head, const int32_t* col,
          const int32_t* next) {
    (void)nvar;
    if (get_output_level() < 3) return 0;
    count_line2("disgd: Number of nonzero in gradient", " of nonliear term ", count);
    if (count < 1) return 0;
    // Only the positions of the nonzeros are listed, so the callback adds no value line.
    rows_display("disgd: TOO MANY NONZ in ONE ROW", nfnc, head, col, next, [](const std::vector<int32_t>&) {});
    return 0;
}

int dishs(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head,
          const int32_t* partner, const int32_t* next) {
    (void)nfnc;
    if (get_output_level() < 3) return 0;
    count_line2("dishs: Number of nonzero in nonliear", " part of hessian ", count);
    if (count < 1) return 0;
    // Checks the length of all rows before printing. If row 5 has 101 entries nothing but the
    // count and the message appears, whereas disgd would already have shown rows 1 to 4. The
    // message goes to both units.
    for (int32_t r = 1; r <= nvar; ++r) {
        int32_t k = 0;
        for (int32_t p = head[r - 1]; p != 0; p = next[p - 1]) ++k;
        if (k > kRowShown) {
            both_units_write("(a)", {ftn_text("dishs: TOO MANY NONZ in ONE ROW")});
            return 0;
        }
    }
    rows_display("dishs: TOO MANY NONZ in ONE ROW", nvar, head, partner, next, [](const std::vector<int32_t>&) {});
    return 0;
}

// Has no output level test of its own; clean() calls it from level 4. A count of 0 prints the
// heading alone.
int disaln(const int32_t& count, const int32_t* arow, const int32_t* acol, const double* aval) {
    if (!report_unit_connected()) return 0;
    unit_write(kReportUnit, "(a,i10)", {ftn_text("disaln: Number of elements to add linear data: "), ftn_int(count)});
    for (int32_t k = 0; k < count; ++k)
        unit_write(kReportUnit, "(a,i8,a,i8,a,1pe17.10)",
                   {ftn_text("disaln: i = "), ftn_int(arow[k]), ftn_text(" j = "), ftn_int(acol[k]),
                    ftn_text(" aij = "), ftn_real(aval[k])});
    return 0;
}

// Shows each linear row as names, model numbers and coefficients, in three aligned lines. The
// lists use internal numbers, so vinv and finv must be filled before the call.
int disln1(const CleanLists& l, const double* funam, const double* vrnam) {
    if (get_output_level() < 3) return 0;
    count_line("disln1: Number of nonzero in linear term ", l.nel);
    // Prefers the long name, clipped to 32 characters, and falls back to the 8-character core name
    // when lngnum_ reports length 0. Job 1 is used for variables and 2 for functions.
    auto name_of = [](int32_t job, int32_t k, const double* names) {
        char field[33];
        int32_t len = 0;
        lngnum_(&job, &k, field, &len);
        if (len > 0) return std::string(field, static_cast<size_t>(std::min<int32_t>(len, 32)));
        char s[9];
        core_name8(names, k, s);
        return std::string(s, 8);
    };
    // Pads or cuts to 32 characters; equal widths are what keep the three lines of a row in step.
    auto cell = [](std::string s) {
        s.resize(32, ' ');
        return s;
    };
    for (int32_t f = 1; f <= l.nfnc; ++f) {
        if (l.lfirst[f - 1] == 0) continue;
        const int32_t fm = l.finv[f - 1];
        std::vector<std::string> names, numbers, coefs;
        std::vector<std::string> cnames, cnumbers, ccoefs;
        int32_t k = 0;
        for (int32_t p = l.lfirst[f - 1]; p != 0; p = l.lnext[p - 1]) {
            // On the 10001st entry the walk stops, but the entries gathered so far are still
            // printed; the notice goes to standard output rather than the report.
            if (++k > 10000) {
                unit_write(kStdoutUnit, "(a,i8)", {ftn_text("disln1: TOO MANY NONZ in ROW "), ftn_int(f)});
                break;
            }
            const int32_t j = l.lcol[p - 1];
            const std::string c = cell(fmtd("%.10E", l.lval[p - 1]));
            // Column 0 is the row's constant. It is collected separately and appended after the
            // variables, wherever it stands in the chain.
            if (j == 0) {
                cnames.push_back(cell("CONSTANT"));
                cnumbers.push_back(cell("0"));
                ccoefs.push_back(c);
            } else {
                const int32_t jm = l.vinv[j - 1];
                names.push_back(cell(name_of(1, jm, vrnam)));
                numbers.push_back(cell(fmt("%lld", jm)));
                coefs.push_back(c);
            }
        }
        names.insert(names.end(), cnames.begin(), cnames.end());
        numbers.insert(numbers.end(), cnumbers.begin(), cnumbers.end());
        coefs.insert(coefs.end(), ccoefs.begin(), ccoefs.end());
        // The prefix fills one 32-character cell, so a full first line is 352 characters wide.
        // Continuation lines have no indent and start under the prefix.
        item_lines(cell("(" + name_of(2, fm, funam) + ")"), names, "");
        item_lines(cell("(" + fmt("%lld", fm) + ")"), numbers, "");
        item_lines(std::string(32, ' '), coefs, "");
    }
    return 0;
}
