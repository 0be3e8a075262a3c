// Save and restart files of the interior-point variables. The file holds
// nine blocks ("### name count" and one "index value" line per entry) in
// the problem's own units. A load reads and checks the whole file (and the
// "onoff" switch file) before any vector is written.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ipm/ipm_start.h"
#include "kelvo/data_pool.h"
#include "platform/safe_file.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

const char* const kSrc = "ipm_restart";

// An empty save or load name means none; the flags let the getters answer null instead of an empty
// string.
struct Settings {
    std::string save, load;
    bool hasSave = false, hasLoad = false;
    double perturbation = 0.0;
};
// Built on first use, so the setters work whatever the order of static initialisation.
Settings& settings() {
    static Settings s;
    return s;
}

void say(const std::string& text) { put_message(stdout, text.c_str()); }

// The generator of the perturbation: minimal standard, Schrage's form.
long g_seed = 1;
// g_seed holds a seed still to be taken up, or -1 once ldvar_random has moved it into g_state.
long g_state = 1;

// Blocks in file order.
enum Block { kX, kS, kY, kZl, kZu, kWl, kWu, kRho, kEmu, kBlocks };
// Indexed by Block, so the order must match the enum; these words are also what a load demands in
// the block headers.
const char* const kNames[kBlocks] = {"x", "s", "y", "zl", "zu", "wl", "wu", "rho", "emu"};

// Lengths of the nine vectors.
void block_lengths(const IpmVarFile& v, int64_t len[kBlocks]) {
    // Same order as Block again; emu is a single value treated as a vector of length 1.
    const int64_t l[kBlocks] = {v.n, v.mi, v.m, v.nlo, v.nup, v.mlo, v.mup, v.m, 1};
    for (int b = 0; b < kBlocks; ++b) len[b] = l[b];
}

// Factor f with saved = internal * f (the load divides by it).
double save_factor(const IpmVarFile& v, int b, int64_t i) {
    // scvr[0] is the objective's factor and scvr[1..m] those of the rows. The absolute value keeps
    // a negative objective factor from turning the sign of the multipliers.
    const double obj = std::fabs(v.scvr[0]);
    switch (b) {
    // With scvc = 2 an internal 6 is saved as 3, and the load gets 6 back from 3 / 0.5.
    case kX: return 1.0 / v.scvc[i];
    case kS: return 1.0 / v.scvr[v.me + 1 + i];
    case kY:
    case kRho: return v.scvr[1 + i] / obj;
    // A bound multiplier takes the factor of the variable its bound belongs to, looked up through
    // the 1-based index list.
    case kZl: return v.scvc[v.ixl[i] - 1] / obj;
    case kZu: return v.scvc[v.ixu[i] - 1] / obj;
    // With me = 2, the bound on slack 1 reads scvr[3], the same row factor that slack itself uses
    // in the case of kS.
    case kWl: return v.scvr[v.me + v.isl[i]] / obj;
    case kWu: return v.scvr[v.me + v.isu[i]] / obj;
    default: return 1.0;
    }
}

// The third table in the order of Block; the pointers are writable although v is const, which is
// how ldvar stores its values.
double* block_vector(const IpmVarFile& v, int b) {
    double* const p[kBlocks] = {v.x, v.s, v.y, v.zl, v.zu, v.wl, v.wu, v.rho, v.emu};
    return p[b];
}

// ---- checked reading ----

[[noreturn]] void load_error(const std::string& file, long line, const std::string& reason) {
    char head[64];
    std::snprintf(head, sizeof head, ":%ld: ", line);
    say("ldvar: " + file + head + reason + "\n");
    fatal_exit();
}

// Reads the file line by line with a bounded buffer; blank lines are
// skipped, as the formatted reads skip white space.
class LineReader {
public:
    // The reader borrows the stream; whoever opened it closes it.
    LineReader(FILE* f, std::string file) : f_(f), file_(std::move(file)) {}
    // Next non-blank line split into words; false at the end of the file.
    bool next(std::vector<std::string>& words) {
        // Room for 1024 characters, the newline and the terminating zero, so a line of exactly the
        // limit still fits in one read.
        char buf[kMax + 2];
        while (std::fgets(buf, sizeof buf, f_)) {
            // Blank lines are counted too, so that the numbers in error messages match the file.
            ++line_;
            const size_t len = std::strlen(buf);
            if (len > kMax && buf[len - 1] != '\n') load_error(file_, line_, "line longer than 1024 bytes");
            words.clear();
            const char* p = buf;
            while (*p) {
                while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
                const char* q = p;
                while (*q && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n') ++q;
                if (q > p) words.emplace_back(p, static_cast<size_t>(q - p));
                p = q;
            }
            if (!words.empty()) return true;
        }
        // fgets answers null both at the end and on a failure; only ferror tells them apart.
        if (std::ferror(f_)) load_error(file_, line_, "read error");
        return false;
    }
    long line() const { return line_; }
    const std::string& file() const { return file_; }

private:
    static constexpr size_t kMax = 1024;
    FILE* f_;
    std::string file_;
    long line_ = 0;
};

bool parse_long(const std::string& w, long* out) {
    if (w.empty()) return false;
    // strtol reports overflow only through errno and does not clear it on success.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 10);
    // The whole word must be used up, so "12x" is refused.
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

// Overflow is not refused here: "1e999" comes back as infinity, which read_block turns down with
// its finiteness check, as it does "nan".
bool parse_double(const std::string& w, double* out) {
    if (w.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// The block reader: checks the header of block b; with take set reads as
// many entries as the header counts (at most `expected`) into vals and
// answers that count, else skips `expected` entries and answers 0.
int64_t read_block(LineReader& in, int b, int64_t expected, bool take, std::vector<double>& vals) {
    std::vector<std::string> w;
    const std::string name = kNames[b];
    // At the end of the file the error names the line after the last one read.
    if (!in.next(w)) load_error(in.file(), in.line() + 1, "file ends before block \"" + name + "\"");
    for (const std::string& word : w)
        if (word.size() > 255) load_error(in.file(), in.line(), "header word longer than 255 bytes");
    if (w[0] != "###") load_error(in.file(), in.line(), "header of block \"" + name + "\" without \"###\"");
    if (w.size() < 2 || w[1] != name)
        load_error(in.file(), in.line(), "block \"" + (w.size() < 2 ? std::string() : w[1]) + "\" where \"" + name +
                                             "\" is expected");
    long count = 0;
    if (w.size() != 3 || !parse_long(w[2], &count) || count < 0)
        load_error(in.file(), in.line(), "count of block \"" + name + "\" is not a number");
    if (take && count > expected)
        load_error(in.file(), in.line(),
                   "count " + std::to_string(count) + " of block \"" + name + "\" larger than its vector (" +
                       std::to_string(expected) + ")");
    // A taken block may be shorter than its vector. A skipped one is passed over by the expected
    // length, not by its header's count, so the next header is found only if the file holds that
    // many entries.
    const int64_t lines = take ? count : expected;
    vals.clear();
    for (int64_t k = 0; k < lines; ++k) {
        if (!in.next(w))
            load_error(in.file(), in.line() + 1, "file ends inside block \"" + name + "\" (" + std::to_string(k) +
                                                     " of " + std::to_string(lines) + " entries)");
        // The index must be an integer, but the value's place comes from its order in the file.
        long index = 0;
        double v = 0.0;
        if (w.size() != 2 || !parse_long(w[0], &index))
            load_error(in.file(), in.line(), "entry of block \"" + name + "\" is not \"index value\"");
        if (!parse_double(w[1], &v)) load_error(in.file(), in.line(), "value \"" + w[1] + "\" is not a number");
        if (!std::isfinite(v)) load_error(in.file(), in.line(), "value \"" + w[1] + "\" is not finite");
        if (take) vals.push_back(v);
    }
    return take ? count : 0;
}

// The five switches of "onoff" (all 1 when the file is absent).
void read_switches(long sw[5]) {
    for (int k = 0; k < 5; ++k) sw[k] = 1;
    FILE* f = std::fopen("onoff", "r");
    if (!f) return;
    char buf[4097];
    // One byte is kept back for the terminating zero that strtol and the scan rely on.
    const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[got] = '\0';
    const char* p = buf;
    int k = 0;
    for (; k < 5; ++k) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // Each number must end at white space or the end of the text: "1,1,1" stops at the first
        // comma with k = 0. On a stop k is the count of good integers, which the message below
        // reports.
        if (end == p || errno != 0 || (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')) break;
        sw[k] = v;
        p = end;
    }
    if (k < 5) {
        say("ldvar: onoff: " + std::to_string(k) + " integers where five switches are expected\n");
        fatal_exit();
    }
    char echo[160];
    std::snprintf(echo, sizeof echo, "##code %ld%ld%ld%ld%ld\n", sw[0], sw[1], sw[2], sw[3], sw[4]);
    say(echo);
}

// Work-store view of the saved vectors.
IpmVarFile store_view() {
    // The vectors in the view are the pool's own pointers; only the counts are read out as values.
    DataPool* pool = DataPool::instance();
    auto I = [&](const char* n) { return *pool->get(n, kSrc, __LINE__)->intValue(); };
    auto IA = [&](const char* n) -> const int32_t* { return pool->get(n, kSrc, __LINE__)->intArray(); };
    auto DA = [&](const char* n) { return pool->get(n, kSrc, __LINE__)->doubleArray(); };
    IpmVarFile v;
    v.n = I("n"), v.mi = I("mi"), v.m = I("m"), v.nlo = I("nlo"), v.nup = I("nup"), v.mlo = I("mlo");
    // me is derived rather than looked up, and relies on m and mi being set just before.
    v.mup = I("mup"), v.me = v.m - v.mi;
    v.x = DA("x"), v.s = DA("s"), v.y = DA("y"), v.zl = DA("zl"), v.zu = DA("zu"), v.wl = DA("wl");
    v.wu = DA("wu"), v.rho = DA("rho");
    v.emu = pool->get("emu", kSrc, __LINE__)->doubleValue();
    v.ixl = IA("ixl"), v.ixu = IA("ixu"), v.isl = IA("isl"), v.isu = IA("isu");
    v.scvc = DA("scvc"), v.scvr = DA("scvr");
    return v;
}

}  // namespace

void ipm_set_save_file(const char* name) {
    // A null or empty name switches saving off.
    settings().hasSave = name && *name;
    settings().save = settings().hasSave ? name : "";
}
void ipm_set_load_file(const char* name) {
    settings().hasLoad = name && *name;
    settings().load = settings().hasLoad ? name : "";
}
void ipm_set_perturbation(double size) { settings().perturbation = size; }
// The pointer belongs to the settings string and is good only until the next ipm_set_save_file.
const char* ipm_save_file() { return settings().hasSave ? settings().save.c_str() : nullptr; }
const char* ipm_load_file() { return settings().hasLoad ? settings().load.c_str() : nullptr; }
double ipm_perturbation() { return settings().perturbation; }

double ldvar_random() {
    // kM = kA * kQ + kR. Splitting the state by kQ keeps every intermediate product within 32
    // bits, so the sequence is the same where long is 32 bits wide.
    constexpr long kA = 48271, kM = 2147483647, kQ = 44488, kR = 3399;
    if (g_seed != -1) {
        // A seed of 0 is replaced by 1, since a zero state would not move on properly.
        g_state = g_seed == 0 ? 1 : g_seed;
        g_seed = -1;
    }
    // From state 1 the first step gives 48271; 48271 / 1074 = 44 in integers, so the first number
    // is -0.999956.
    g_state = kA * (g_state % kQ) - kR * (g_state / kQ);
    if (g_state <= 0) g_state += kM;
    // States 1 to kM - 1 give values from -1 to 0.999519.
    return static_cast<double>(g_state / 1074 - 1000000) / 1000000.0;
}

void ldvar_random_restart() {
    g_seed = 1;
    g_state = 1;
}

// Writes the blocks in the order the load expects. Failures to open or commit are only reported by
// message, as there is no return code.
void svvar(const IpmVarFile& v, const char* file) {
    say(std::string("svvar: SAVE IPM variable in ") + file + "\n");
    platform::SafeFile out;
    if (!out.open(file)) {
        say(std::string("Cannot open ") + file + ".\n");
        return;
    }
    int64_t len[kBlocks];
    block_lengths(v, len);
    FILE* f = out.stream();
    for (int b = 0; b < kBlocks; ++b) {
        const double* src = block_vector(v, b);
        std::fprintf(f, "### %s %lld\n", kNames[b], static_cast<long long>(len[b]));
        // Indices start at 0; ten decimals mean a reloaded value agrees to about 11 significant
        // digits, not bit for bit.
        for (int64_t i = 0; i < len[b]; ++i)
            std::fprintf(f, "%6lld %17.10e\n", static_cast<long long>(i), src[i] * save_factor(v, b, i));
    }
    if (!out.commit()) say(std::string("svvar: cannot write ") + file + ": " + out.reason() + "\n");
}

// Answers 1 when a save was attempted, whether or not it succeeded, and 0 when no file is set.
int svvar_entry() {
    const char* file = ipm_save_file();
    if (!file) return 0;
    svvar(store_view(), file);
    return 1;
}

// Goes through reading, conversion, storing and perturbation in that order. Status and return
// value are 10 when no load file is set and 0 after a load; a faulty file ends in fatal_exit
// rather than a code.
int ldvar(const IpmVarFile& v, int32_t* status) {
    const char* file = ipm_load_file();
    if (!file) {
        *status = 10;
        return 10;
    }
    FILE* f = std::fopen(file, "r");
    if (!f) {
        say(std::string("ldvar: cannot open file ") + file + "\n");
        fatal_exit();
    }
    say(std::string("ldvar: LOAD variable from ") + file + "\n");
    long sw[5];
    read_switches(sw);
    // Switches of x, s, y, zl and wu; the other blocks are always taken.
    const bool take[kBlocks] = {sw[0] != 0, sw[1] != 0, sw[2] != 0, sw[3] != 0, true, true, sw[4] != 0, true, true};
    int64_t len[kBlocks];
    block_lengths(v, len);
    std::vector<double> vals[kBlocks];
    {
        LineReader in(f, file);
        // A block switched off leaves its vals empty, so the loops below pass over it and its
        // vector keeps its values.
        for (int b = 0; b < kBlocks; ++b) read_block(in, b, len[b], take[b], vals[b]);
    }
    std::fclose(f);
    // Converted into the internal units; a value the scale factors make
    // infinite rejects the file as well.
    for (int b = 0; b < kBlocks; ++b)
        for (size_t i = 0; i < vals[b].size(); ++i) {
            // Division undoes the factor svvar multiplied by.
            const double c = vals[b][i] / save_factor(v, b, static_cast<int64_t>(i));
            if (!std::isfinite(c)) {
                say(std::string("ldvar: ") + file + ": block \"" + kNames[b] + "\" entry " + std::to_string(i) +
                    " is not finite in the internal scaling\n");
                fatal_exit();
            }
            vals[b][i] = c;
        }
    for (int b = 0; b < kBlocks; ++b) {
        double* dst = block_vector(v, b);
        // Only as many leading entries as the file gave are replaced; the rest of a longer vector
        // stays.
        for (size_t i = 0; i < vals[b].size(); ++i) dst[i] = vals[b][i];
    }
    *status = 0;
    const double d = ipm_perturbation();
    // Relies on the enum order: kX to kWu are perturbed, rho and emu are not. Blocks switched off
    // above are perturbed as well.
    if (d != 0.0)
        for (int b = kX; b <= kWu; ++b) {
            double* p = block_vector(v, b);
            // The + 1 moves zero entries too. With d = 1e-3 and a random number of 0.5, an entry
            // of 3 becomes 3.002.
            for (int64_t i = 0; i < len[b]; ++i) p[i] += d * ldvar_random() * (std::fabs(p[i]) + 1.0);
        }
    return 0;
}
