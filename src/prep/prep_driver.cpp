/*
 * Runs the preparation of a model as a series of numbered phases that fill one integer and one
 * double work area. prep calls the step of each phase through a table and stops at a failure; the
 * phase counter and the free positions saved at each phase boundary let the next call skip
 * finished phases and rerun the failed one. Positions and counts live in the shared prep_scalars,
 * memory requests in prep_mem. The entry functions at the end expect prep_entry_begin first, then
 * prep_entry_run, repeated after a shortage, and then the binding calls. Named time and memory
 * totals are gathered alongside.
 */
#include "prep/prep_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/result_file.h"
#include "io/summary.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "kelvo/progress_text.h"
#include "kelvo/result_bridges.h"
#include "kelvo/solve_progress.h"
#include "model/sdp_entries.h"
#include "prep/calc_params.h"
#include "prep/clean.h"
#include "prep/elastic_model.h"
#include "prep/element_lists.h"
#include "prep/fncin.h"
#include "prep/inisol.h"
#include "prep/margins.h"
#include "prep/scaling.h"
#include "prep/sdp_setup_seams.h"
#include "prep/structure.h"
#include "prep/trace_units.h"
#include "prep/vrbin.h"
#include "prep/work_area.h"
#include "prep/work_views.h"
#include "runtime/msg.h"

// Shared by the steps and kept between calls of prep: a resumed run relies on the positions that
// the skipped phases left here. Positions are 1-based, hence the - 1 wherever one is turned into a
// pointer.
PrepScalars prep_scalars;

namespace {

PrepSteps g_steps;

constexpr int kNameField = 20;

// The name is blank-padded to 20 characters and has no terminator, so it is compared with memcmp
// and printed with an explicit length.
struct TimeEntry {
    char name[kNameField];
    int32_t count;
    float total;
};
struct MemEntry {
    char name[kNameField];
    int32_t count;
    int32_t intWords;
    int32_t dblWords;
};
struct Stats {
    int nTime = 0, nMem = 0;
    TimeEntry time[kStatNames];
    MemEntry mem[kStatNames];
};
Stats g_stats;

int level() { return get_output_level(); }

// A longer name is cut to 20 characters, so names that agree that far share one entry.
void blank_padded(const char* name, int length, char* field) {
    const int n = length < kNameField ? length : kNameField;
    std::memset(field, ' ', kNameField);
    if (n > 0) std::memcpy(field, name, static_cast<size_t>(n));
}

// Blank-padded search over the first `count` fields.
template <typename Entry>
int find(const Entry* table, int count, const char* name, int length) {
    char key[kNameField];
    blank_padded(name, length, key);
    for (int i = 0; i < count; ++i)
        if (std::memcmp(table[i].name, key, kNameField) == 0) return i + 1;
    return 0;
}

[[noreturn]] void table_full(const char* which) {
    unit_write(kStdoutUnit, "(a,i5,a)", {ftn_text(which), ftn_int(kStatNames), ftn_text(")")});
    fatal_exit();
}

// ---- the phase steps of this build ----

int step_not_built(PrepAreas&) { return 10; }

int step_vrbin(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    int32_t ir = 0;
    vrbin(a.maxint, a.maxdou, &s.nvmax, &s.nvar, &s.noncontinuous, &s.kvar, &s.vrnam, &s.bl, &s.bu, &s.itvar,
          &s.xini, &s.vorder, &s.ist, &s.idst, a.iw, a.dw, &ir);
    return ir;
}

int step_fncin(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    int32_t ir = 0;
    fncin(&s.nvar, a.dw + (s.xini - 1), a.maxint, a.maxdou, &s.nfmax, s.title, &s.nfnc, &s.kfun, &s.funam, &s.cl,
          &s.cu, &s.khess, &s.fvalues, &s.isobdm, &s.forder, &s.ist, &s.idst, a.iw, a.dw, &ir, 40);
    return ir;
}

// Phase 8: room for the cleaning and the structure analysis.
int step_almgn(PrepAreas& a) {
    const PrepScalars& s = prep_scalars;
    int32_t ir = 0;
    almgn(&s.nvar, &s.nfnc, &s.nel, &s.neq, &s.neg, &s.neh, a.maxint, a.maxdou, &s.ist, &s.idst, &ir);
    return ir;
}

// The hand-over tables of the running prep.
struct Tables {
    int32_t *intLengths, *intPointers, *dblLengths, *dblPointers;
};
// Steps receive only a PrepAreas, so prep leaves its table arguments here for phase 11. They are
// set anew on each call of prep.
Tables g_tables{};

// Phase 11: the hand-over (moving arrays only down, so a rerun after a
// shortage finds them in place), the row constants into the shift vector,
// then the scaling.
int step_shift_and_scale(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    savdat(a, g_tables.intLengths, g_tables.intPointers, g_tables.dblLengths, g_tables.dblPointers);
    int32_t ir = 0;
    const RowCounts rows{s.m, s.me, s.ml, s.mu, s.mlu};
    sftvar(&rows, &s.n, a.iw + (s.il - 1), a.iw + (s.jl - 1), &s.sfc, &s.sfr, a.maxdou, &s.idst, a.dw, &s.al, &s.ge,
           &s.gl, &s.gu, &ir);
    // A failed shift is traced here under its own name, because prep reports a failure of this
    // phase as sclvf.
    if (ir != 0) {
        trace_failed_call("prep", "sftvar");
        return ir;
    }
    return sclvf(a);
}

// Phase 12: the solver vectors.
int step_aldvar(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    int32_t ir = 0;
    aldvar(&s.n, &s.m, &s.mi, &s.nlo, &s.nup, &s.mlo, &s.mup, s.solLen, s.solPtr, a.maxdou, &s.idst, a.dw, &ir);
    return ir;
}

// Writes the "--- ... phase No.(" line of the bookkeeping.
void phase_line(const char* head, int32_t ipcnt, const char* middle, int32_t npcnt) {
    both_units_write("(a,i2,a,i2,a)",
                     {ftn_text(head), ftn_int(ipcnt), ftn_text(middle), ftn_int(npcnt), ftn_text(")")});
}

// Silent before the first phase (ipcnt 0) and for phases that this call skipped (ipcnt below
// npcnt).
void complete_line() {
    const PrepScalars& s = prep_scalars;
    if (level() >= 2 && s.ipcnt != 0 && s.ipcnt >= s.npcnt)
        both_units_write("(a,i2,a,i7,a,i7)", {ftn_text("--- COMPLETE phase No.("), ftn_int(s.ipcnt),
                                              ftn_text("). ist = "), ftn_int(s.ist), ftn_text(" idst = "),
                                              ftn_int(s.idst)});
}

// Returns true in every case, so that a caller can put the test, the report and the return into
// one condition. Since it stands behind &&, iret is touched only when the test before it held.
bool fail(int32_t* iret, const char* step, int32_t code) {
    trace_failed_call("prep", step);
    *iret = code;
    return true;
}

void dot() {
    if (level() == 1) preprocess_dot();
}

void sdp_line(const char* text, int32_t value, const char* format) {
    both_units_write(format, {ftn_text(text), ftn_int(value)});
}

// Some semidefinite element is of degree 2 or more.
bool nonlinear_elements() {
    int nblk = 0, lenx = 0, lena = 0;
    sdpdata_model_sizes(&nblk, &lenx, &lena);
    if (lenx <= 0) return false;
    std::vector<int> degrees(static_cast<size_t>(lenx), 0);
    sdpdata_model_degrees(degrees.data());
    return std::any_of(degrees.begin(), degrees.end(), [](int d) { return d >= 2; });
}

// After the structure analysis: the semidefinite blocks against the
// method. The nonlinear methods read element values, not constant entries.
bool semidefinite_setup(int32_t* iret, int32_t* iw) {
    // A result of true means that prep has to stop, with iret already set: 123 for blocks or
    // elements the method cannot take, 124 for a semidefinite method without blocks.
    PrepScalars& s = prep_scalars;
    const bool sdpMode = calcprm::method >= 18 && calcprm::method <= 21;
    sdpdata_set_nonlinear_mode(calcprm::method == 20 || calcprm::method == 21 ? 1 : 0);
    const PrepSdpSeams& seams = prep_sdp_seams();
    s.nblk = 0;
    s.alen = 0;
    s.nnzero = 0;
    if (sdpMode && seams.setup) {
        int32_t lenx = 0;
        sdpdata_model_sizes(&s.nblk, &lenx, &s.alen);
        s.nnzero = seams.setup(s.nvar, s.n, iw + (s.iprc - 1));
    }
    // The list starts at the next free integer position, so anzero has to be taken before ist
    // moves past the nnzero entries. All this still belongs to phase 10, whose end then records
    // the larger ist.
    s.anzero = s.ist;
    s.ist += s.nnzero;
    if (s.nnzero > 0 && seams.listNonempty) seams.listNonempty(s.n, iw + (s.anzero - 1));
    // Read again, now for every method: outside methods 18 to 21 nblk was left at 0 above, and
    // only this call shows whether the model has blocks after all, which the next test then turns
    // down.
    sdpdata_model_sizes(&s.nblk, &s.xlen, &s.alen);
    if (s.nblk != 0 && !sdpMode) return fail(iret, "sdp", 123);
    // The linear methods read the elements as constant coefficients: an
    // element of degree 2 or more would be solved linearised at the start.
    if (s.nblk != 0 && (calcprm::method == 18 || calcprm::method == 19) && nonlinear_elements())
        return fail(iret, "sdp", 123);
    if (s.nblk == 0 && sdpMode) return fail(iret, "sdp", 124);
    if (level() >= 2) {
        sdp_line("prep[SDP]: nblk = ", s.nblk, "(a,i10)");
        sdp_line("prep[SDP]: xlen = ", s.xlen, "(a,i10)");
        sdp_line("prep[SDP]: alen = ", s.alen, "(a,i10)");
        sdp_line("prep[SDP]: nnzero = ", s.nnzero, "(a,i8)");
    }
    return false;
}

// Problem kind from the row kinds of the structure analysis: 1 linear,
// 2 quadratic, 3 general.
void set_problem_kind(const int32_t* iw) {
    PrepScalars& s = prep_scalars;
    // Without a position for the row kinds the problem is taken as general.
    if (s.ihknd <= 0) {
        s.problemKind = 3;
        return;
    }
    int32_t linear = 0, quadratic = 0;
    classify_problem_kind(&s.m, iw + (s.ihknd - 1), &linear, &quadratic);
    s.problemKind = linear ? 1 : quadratic ? 2 : 3;
}

}  // namespace

// ---------------------------------------------------------------- tables

const PrepScalarRow* prep_scalar_table(int* count) {
    PrepScalars& s = prep_scalars;
    // Built once and yet current: the rows hold addresses of the shared scalars, not their values.
    // prep_entry_begin assigns to prep_scalars and prep_mem in place, so these addresses stay
    // valid over a new start.
    static const PrepScalarRow rows[] = {
        {"nvar", &s.nvar},       {"nfnc", &s.nfnc},           {"nvmax", &s.nvmax},
        {"nfmax", &s.nfmax},     {"noncontinuous", &s.noncontinuous}, {"isobdm", &s.isobdm},
        {"ipcnt", &s.ipcnt},     {"npcnt", &s.npcnt},         {"istph", &s.istph},
        {"idstph", &s.idstph},   {"ist", &s.ist},             {"idst", &s.idst},
        {"cleanFlag", &s.cleanFlag}, {"problemKind", &s.problemKind}, {"linearOnly", &s.linearOnly},
        {"kvar", &s.kvar},       {"vrnam", &s.vrnam},         {"bl", &s.bl},
        {"bu", &s.bu},           {"itvar", &s.itvar},         {"xini", &s.xini},
        {"vorder", &s.vorder},   {"kfun", &s.kfun},           {"funam", &s.funam},
        {"cl", &s.cl},           {"cu", &s.cu},               {"khess", &s.khess},
        {"fvalues", &s.fvalues}, {"forder", &s.forder},       {"iwf", &s.iwf},
        {"dwf", &s.dwf},         {"n", &s.n},                 {"m", &s.m},
        {"ihknd", &s.ihknd},     {"nblk", &s.nblk},           {"xlen", &s.xlen},
        {"alen", &s.alen},       {"nnzero", &s.nnzero},       {"anzero", &s.anzero},
        {"memstt", &prep_mem.memstt}, {"istrq", &prep_mem.istrq}, {"idstrq", &prep_mem.idstrq},
        {"istof", &prep_mem.istof}, {"idstof", &prep_mem.idstof}, {"ismxp", &prep_mem.ismxp},
        {"idsmxp", &prep_mem.idsmxp},
        {"nel", &s.nel},         {"ndropped", &s.ndropped},   {"lfirst", &s.lfirst},
        {"lcol", &s.lcol},       {"lnext", &s.lnext},         {"lval", &s.lval},
        {"nel0s", &s.nel0s},     {"ills", &s.ills},           {"jlls", &s.jlls},
        {"jplls", &s.jplls},     {"alls", &s.alls},           {"neq", &s.neq},
        {"qhead", &s.qhead},     {"qpartner", &s.qpartner},   {"qfunc", &s.qfunc},
        {"qnext", &s.qnext},     {"qval", &s.qval},           {"neq0s", &s.neq0s},
        {"j2qls", &s.j2qls},     {"j1qls", &s.j1qls},         {"iqls", &s.iqls},
        {"jpqls", &s.jpqls},     {"aqls", &s.aqls},           {"neg", &s.neg},
        {"ghead", &s.ghead},     {"gcol", &s.gcol},           {"gnext", &s.gnext},
        {"nanmx0", &s.nanmx0},   {"neh", &s.neh},             {"hhead", &s.hhead},
        {"hcol", &s.hcol},       {"hnext", &s.hnext},         {"nhnmx0", &s.nhnmx0},
        {"niwf", &s.niwf},       {"ndwf", &s.ndwf},           {"ipfc", &s.ipfc},
        {"mi", &s.mi},           {"nlo", &s.nlo},             {"nup", &s.nup},
        {"mlo", &s.mlo},         {"mup", &s.mup},             {"fixedFlags", &s.fixedFlags},
        {"removedFlags", &s.removedFlags}, {"kvarw", &s.kvarw}, {"xorg", &s.xorg},
        {"forg", &s.forg},       {"yorg", &s.yorg},           {"blw", &s.blw},
        {"buw", &s.buw},         {"fnl", &s.fnl},             {"nrln", &s.nrln},
        {"nerln", &s.nerln},     {"ihrln", &s.ihrln},         {"jrln", &s.jrln},
        {"irln", &s.irln},       {"njrln", &s.njrln},         {"itrln", &s.itrln},
        {"arln", &s.arln},       {"nadd", &s.nadd},           {"addRow", &s.addRow},
        {"addCol", &s.addCol},   {"addVal", &s.addVal},
    };
    *count = static_cast<int>(sizeof rows / sizeof rows[0]);
    return rows;
}

PrepSteps& prep_steps() { return g_steps; }

PrepSdpSeams& prep_sdp_seams() {
    // One instance for the process, handed out by reference so that its members can be set from
    // outside. semidefinite_setup tests setup and listNonempty before it calls them.
    static PrepSdpSeams seams;
    return seams;
}

void reset_prep_steps() {
    // Filling every slot first means that a phase left without an assignment below would fail with
    // code 10 and not call through an unset slot.
    for (int k = 0; k < 14; ++k) g_steps.phase[k] = step_not_built;
    g_steps.phase[0] = nullptr;
    g_steps.phase[1] = step_vrbin;
    g_steps.phase[2] = step_fncin;
    g_steps.phase[3] = linin;
    g_steps.phase[4] = qudin;
    g_steps.phase[5] = grdin;
    g_steps.phase[6] = inifdf;
    g_steps.phase[7] = hesin;
    g_steps.phase[8] = step_almgn;
    g_steps.phase[9] = clean;
    g_steps.phase[10] = stdstr;
    g_steps.phase[11] = step_shift_and_scale;
    g_steps.phase[12] = step_aldvar;
    g_steps.phase[13] = inisol;
}

// ---------------------------------------------------------------- bookkeeping

int prep_phase_reset() {
    // With ipcnt at 0 the next prep starts from phase 1; the free positions start at 1 because
    // positions are 1-based.
    prep_scalars.ipcnt = 0;
    prep_scalars.istph = 1;
    prep_scalars.idstph = 1;
    return 0;
}

// The phase record is cleared here and not in prep, since prep is called again after a shortage
// and must then find the record intact.
int prep_enter() {
    if (level() >= 2) both_units_write("(a)", {ftn_text("ENTER preparation routine")});
    prep_phase_reset();
    step_timers_reset();
    return 0;
}

// Turns the phase reached last time into the restart point and takes back the space a failed phase
// had claimed. After a stop in phase 9, ipcnt is 9: npcnt becomes 9, phases 1 to 8 are skipped,
// and phase 9 runs again from the ist and idst it started with.
int prep_phase_begin() {
    PrepScalars& s = prep_scalars;
    s.npcnt = s.ipcnt;
    s.ipcnt = 0;
    s.ist = s.istph;
    s.idst = s.idstph;
    return 0;
}

// Saves the free positions as the starting point of the next phase, so it may be called only once
// the current phase has succeeded. Across skipped phases the positions do not move and are saved
// unchanged.
int prep_phase_end() {
    PrepScalars& s = prep_scalars;
    complete_line();
    s.ipcnt += 1;
    s.istph = s.ist;
    s.idstph = s.idst;
    return 0;
}

// Closes the phase before, then opens the next one; 1 means that an earlier call finished this
// phase and it must not run again. Because the closing happens here, work that prep does after a
// step still counts as part of that step's phase.
int prep_phase_enter() {
    PrepScalars& s = prep_scalars;
    prep_phase_end();
    const int skip = s.ipcnt < s.npcnt ? 1 : 0;
    if (level() >= 2)
        phase_line(skip ? "--- SKIP     phase No.(" : "--- ENTER    phase No.(", s.ipcnt,
                   skip ? "). isdone = TRUE  (npcnt=" : "). isdone = FALSE (npcnt=", s.npcnt);
    return skip;
}

// memstt 10 stands for a shortage in the integer area, 20 for one in the double area. The short
// area reports what was requested, the other one the next free position reached so far.
int prep_memory_status(int32_t* status, int32_t* needInt, int32_t* needDbl) {
    *status = prep_mem.memstt;
    *needInt = prep_mem.memstt == 10 ? prep_mem.istrq : prep_scalars.ist;
    *needDbl = prep_mem.memstt == 20 ? prep_mem.idstrq : prep_scalars.idst;
    return 0;
}

int prep_highwater(int32_t* intHw, int32_t* dblHw) {
    *intHw = prep_mem.ismxp;
    *dblHw = prep_mem.idsmxp;
    return 0;
}

int prep_highwater_reset() {
    prep_mem.ismxp = 0;
    prep_mem.idsmxp = 0;
    return 0;
}

int prep_initial_sizes(int32_t* intSize, int32_t* dblSize) {
    *intSize = calcprm::adjusted.maxint;
    *dblSize = calcprm::adjusted.maxdou;
    return 0;
}

int prep_offsets_reset() {
    prep_mem.istof = 0;
    prep_mem.idstof = 0;
    return 0;
}

// ---------------------------------------------------------------- statistics

int stat_reset() {
    // Clearing the counts is enough, since the fields of an entry are set when it is appended.
    g_stats.nTime = 0;
    g_stats.nMem = 0;
    return 0;
}

int stat_find_time(const char* name, int name_length) { return find(g_stats.time, g_stats.nTime, name, name_length); }
int stat_find_mem(const char* name, int name_length) { return find(g_stats.mem, g_stats.nMem, name, name_length); }

int stat_add_time(const char* name, const float* time, int name_length) {
    // Finds the entry by name or appends one with zero totals; either way k ends as its 1-based
    // position and the addition below serves both cases. Times of 0.5 and 1.5 under one name leave
    // count 2 and total 2.0.
    int k = stat_find_time(name, name_length);
    if (k == 0) {
        if (g_stats.nTime >= kStatNames) table_full("tpfset: ntment exceeds MXKYNM(");
        TimeEntry& e = g_stats.time[g_stats.nTime++];
        blank_padded(name, name_length, e.name);
        e.count = 0;
        e.total = 0.0f;
        k = g_stats.nTime;
    }
    TimeEntry& e = g_stats.time[k - 1];
    e.count += 1;
    e.total += *time;
    return 0;
}

int stat_add_mem(const char* name, const int32_t* intWords, const int32_t* dblWords, int name_length) {
    int k = stat_find_mem(name, name_length);
    if (k == 0) {
        if (g_stats.nMem >= kStatNames) table_full("tpfset: nmment exceeds MXKYNM(");
        MemEntry& e = g_stats.mem[g_stats.nMem++];
        blank_padded(name, name_length, e.name);
        e.count = 0;
        e.intWords = 0;
        e.dblWords = 0;
        k = g_stats.nMem;
    }
    MemEntry& e = g_stats.mem[k - 1];
    e.count += 1;
    e.intWords += *intWords;
    e.dblWords += *dblWords;
    return 0;
}

// Codes run from 1 to 5 in the order of the table. The caller's name needs room for 20 characters
// and gets no terminator, so the recording functions pass its length on explicitly.
int phase_name(const int32_t* code, char* name) {
    static const char* const names[] = {"prep", "spsipre", "mncal", "output", "spsifac"};
    if (*code < 1 || *code > 5) {
        unit_write(kStdoutUnit, "(a,i5)", {ftn_text("cnmkey: invalid num: "), ftn_int(*code)});
        fatal_exit();
    }
    const char* n = names[*code - 1];
    blank_padded(n, static_cast<int>(std::strlen(n)), name);
    return 0;
}

int phase_record_work(const int32_t* code, const int32_t* intWords, const int32_t* dblWords) {
    char name[kNameField];
    phase_name(code, name);
    return stat_add_mem(name, intWords, dblWords, kNameField);
}

int phase_record_time(const int32_t* code, const float* time) {
    char name[kNameField];
    phase_name(code, name);
    return stat_add_time(name, time, kNameField);
}

int print_profiles(const int32_t* unit) {
    unit_write(*unit, "(a)", {ftn_text("%% TIMING PROFILE %%")});
    for (int i = 0; i < g_stats.nTime; ++i) {
        const TimeEntry& e = g_stats.time[i];
        const double mean = e.count > 0 ? e.total / e.count : 0.0;
        unit_write(*unit, "(a20,2x,i5,2x,f7.2,2x,f7.2)",
                   {ftn_text(e.name, kNameField), ftn_int(e.count), ftn_real(e.total), ftn_real(mean)});
    }
    unit_write(*unit, "(a)", {ftn_text("%% MEMORY PROFILE %%")});
    for (int i = 0; i < g_stats.nMem; ++i) {
        const MemEntry& e = g_stats.mem[i];
        // An integer word takes 4 bytes and a double counts as two such words: 1000000 integers
        // and 500000 doubles give 8.00. Working in double keeps the sum clear of the int32_t
        // range.
        const double mb = (static_cast<double>(e.intWords) + 2.0 * e.dblWords) * 4.0 / 1000000.0;
        unit_write(*unit, "(a20,2x,i5,2x,i10,2x,i10,2x,f7.2,a)",
                   {ftn_text(e.name, kNameField), ftn_int(e.count), ftn_int(e.intWords), ftn_int(e.dblWords),
                    ftn_real(mb), ftn_text("(M)")});
    }
    return 0;
}

// ---------------------------------------------------------------- kind

int classify_problem_kind(const int32_t* m, const int32_t* rowKind, int32_t* linear, int32_t* quadratic) {
    *linear = 0;
    *quadratic = 0;
    // rowKind[0] is the objective, entries 1 to m are the constraints. One constraint of a kind
    // other than 0 makes the problem general whatever the objective is; linear and quadratic then
    // both stay 0 and the flag is 1.
    int32_t flag = 0;
    bool rowsLinear = true;
    for (int32_t i = 1; i <= *m; ++i)
        if (rowKind[i] != 0) rowsLinear = false;
    if (!rowsLinear) {
        flag = 1;
    } else if (rowKind[0] == 0) {
        *linear = 1;
    } else if (rowKind[0] == 1 || rowKind[0] == 2) {
        *quadratic = 1;
    } else {
        flag = 1;
    }
    set_problem_kind_flag(&flag);
    return 0;
}

// After a cleaning that proved the problem infeasible, which rows the
// elastic re-runs keep: every row with a bound, also those the cleaning
// turned into variable bounds or removed (the row whose bounds it found
// violated is among the removed ones), so that every row behind the
// conflict keeps its slack columns; only free rows stay out. Rows map to
// the cleaning's functions through the order vector.
static void keep_cleaned_rows(const int32_t* iw) {
    const PrepScalars& s = prep_scalars;
    if (s.nfnc <= 0) return;
    std::vector<int> keep(static_cast<size_t>(s.nfnc));
    const int32_t* kfun = iw + (s.kfun - 1);
    for (int32_t i = 0; i < s.nfnc; ++i) keep[static_cast<size_t>(i)] = kfun[i] == 4 ? 0 : 1;
    keep_row_first_positions(s.nfnc, iw + (s.forder - 1), keep.data());
}

// The solver positions of the elastic columns and the solver rows' element
// counts (rows 1..m of the internal form; row 0 is the objective).
static void elastic_positions(const int32_t* iw) {
    int on = 0;
    elastic_mode(&on);
    if (!on) return;
    const PrepScalars& s = prep_scalars;
    pesord(s.nvar, iw + (s.ipfc - 1), s.nfnc, iw + (s.ipfr - 1));
    set_row_counts_from_pointers(s.m, iw + (s.il - 1) + 1);
}

// Whether the functions read make an LP or a QP: linear rows (kind 0),
// an objective (kfun -1) linear or quadratic (kinds 1, 2). Rows left out
// of the problem (kfun -4) do not count.
static bool g_linearOrQuadratic = false;

static bool linear_or_quadratic(int32_t nfnc, const int32_t* kfun, const int32_t* khess) {
    for (int32_t k = 0; k < nfnc; ++k) {
        if (kfun[k] == -4) continue;
        // The conditional binds last: an objective passes with kinds 0 to 2, another row only with
        // kind 0. An empty list passes too.
        if (kfun[k] == -1 ? khess[k] < 0 || khess[k] > 2 : khess[k] != 0) return false;
    }
    return true;
}

// Gives the answer of the last phase 2 that got as far as the problem header, and false before
// that. A prep that resumes behind phase 2 keeps it.
bool prep_linear_or_quadratic() { return g_linearOrQuadratic; }

// ---------------------------------------------------------------- the driver

int prep(int32_t* intLengths, int32_t* intPointers, int32_t* dblLengths, int32_t* dblPointers, int32_t* solLengths,
         int32_t* solPointers, int32_t* maxint, int32_t* iw, int32_t* maxdou, double* dw, int32_t* iret) {
    PrepScalars& s = prep_scalars;
    PrepAreas a{maxint, iw, maxdou, dw};
    g_tables = Tables{intLengths, intPointers, dblLengths, dblPointers};
    *iret = 0;
    prep_mem.memstt = 0;
    prep_phase_begin();
    // A restart point of 10 or more skips the cleaning, so its verdict has to survive; the end of
    // prep still needs it to set iret to 5.
    if (s.npcnt <= 8) s.cleanFlag = 0;
    // npcnt is 0 only when no phase was entered since the last reset. A resumed run must keep the
    // room sizes with which its finished phases worked.
    if (s.npcnt == 0) {
        // A fresh start takes the room parameters.
        s.nvmax = intary[5] > 0 ? intary[5] : 1;
        s.nfmax = intary[4] > 0 ? intary[4] : 1;
    }

    // Phase 1: variables.
    if (!prep_phase_enter()) {
        const int r = g_steps.phase[1](a);
        // Code 30 has to be tested first, since the next line would turn it into 10 as well.
        if (r == 30 && fail(iret, "vrbin", 8)) return 0;
        if (r != 0 && fail(iret, "vrbin", 10)) return 0;
        if (level() >= 3) {
            both_units_write("(a)", {ftn_text("prep: call disvr after vrbin")});
            disvr(&s.nvar, iw + (s.kvar - 1), dw + (s.bl - 1), dw + (s.bu - 1), dw + (s.vrnam - 1));
        }
    }

    // Phase 2: functions, then the problem header.
    if (!prep_phase_enter()) {
        const int r = g_steps.phase[2](a);
        // A shortage and other failures of this step both end as 10; prep_memory_status tells
        // which area ran short and how much was requested.
        if (r != 0 && fail(iret, "fncin", 10)) return 0;
        if (level() >= 3) {
            both_units_write("(a)", {ftn_text("prep: call disfu after fncin")});
            disfu(&s.nfnc, iw + (s.kfun - 1), dw + (s.cl - 1), dw + (s.cu - 1), dw + (s.funam - 1),
                  iw + (s.khess - 1));
        }
        const int titleLength = 40;
        set_progress_text(&titleLength, s.title);
        // maxmin: 0 minimise, 1 maximise.
        int32_t minimise = intary[0] == 0 ? 1 : 0, zero = 0;
        // The header names a crossover only where one can follow: never
        // after the SQP methods (7, 8), nor on a problem with nonlinear
        // rows or an objective past quadratic.
        int32_t crossover = calcprm::method == 7 || calcprm::method == 8 ? 0 : calcprm::icrsov;
        // Determined even when no crossover is asked for, because prep_linear_or_quadratic hands
        // the result out later.
        g_linearOrQuadratic = linear_or_quadratic(s.nfnc, iw + (s.kfun - 1), iw + (s.khess - 1));
        if (crossover != 0 && !g_linearOrQuadratic) crossover = 0;
        set_problem_info(&s.nvar, &s.noncontinuous, &s.nfnc, &minimise, &calcprm::method, &calcprm::ipmflg,
                         &calcprm::iquas, &calcprm::ifdf, &zero, &s.isobdm, &crossover);
        // Asked whether an elastic re-run takes over; none does here, so
        // the preprocessing goes on in any case.
        int pending = 0;
        elastic_pending_flag(&pending);
        const int building = 0;
        set_phase_text(&building);
        // The problem block of the result report, once per solve: the
        // elastic re-runs of an infeasible problem do not repeat it.
        int elastic = 0;
        elastic_mode(&elastic);
        if (level() >= 1 && elastic == 0) {
            print_result_header_to_stdout();
            std::fflush(stdout);
        }
        // No variables or functions of the model's own.
        if (model_variable_count(s.nvar) <= 0) {
            *iret = 6;
            return 0;
        }
        int32_t nfncex = 0;
        adjfnm(&s.nfnc, &s.isobdm, &nfncex);
        if (nfncex <= 0) {
            *iret = 7;
            return 0;
        }
        if (level() >= 1) {
            const int l = level();
            preprocess_begin_marker(&l);
        }
    }

    // Phases 3 to 12.
    static const char* const stepNames[] = {nullptr,  "vrbin", "fncin", "linin", "qudin",  "grdin",  "inifdf",
                                            "hesin",  "almgn", "clean", "stdstr", "sclvf", "aldvar", "inisol"};
    for (int phase = 3; phase <= 12; ++phase) {
        // Skipping leaves out the whole loop body, with the preparations and follow-ups of the
        // phase, so whatever these set has to outlast the call.
        if (prep_phase_enter()) continue;
        if (phase == 3) s.linearOnly = calcprm::method == 3 || calcprm::method == 5 ? 1 : 0;
        // Has to come before the step of phase 11, whose hand-over moves arrays in the areas,
        // while this still reads the row kinds at ihknd.
        if (phase == 11) set_problem_kind(iw);
        if (phase == 6) {
            // Without finite differences the phase claims no space. Position 1 gives iwf and dwf a
            // valid value, and the next prep_phase_enter still records the phase as finished.
            if (calcprm::ifdf < 1) {
                s.iwf = 1;
                s.dwf = 1;
                dot();
                continue;
            }
            if (level() >= 2)
                both_units_write("(a)", {ftn_text(calcprm::ifdf == 1
                                                      ? "prep: HESSIAN IS CALCULATED BY FINITE DIFFERENCE."
                                                      : "prep: GRADIENT/HESSIAN IS CALCULATED BY FINITE DIFFERENCE.")});
        }
        // The nonlinear rows stay out of every elastic problem.
        if (phase == 10) mark_elastic_rows(s.nfnc, iw + (s.khess - 1), iw + (s.kfun - 1));
        const int r = g_steps.phase[phase](a);
        // Code 30 from the cleaning ends the run at once with iret 5, the value a set cleanFlag
        // gives at the end. Other codes fall through to the general test below, which reports 10.
        if (phase == 9 && r != 0) {
            // A shortage keeps its request, so the caller retries like
            // every other phase.
            if ((r == 10 || r == 20) && level() >= 2)
                both_units_write("(a)", {ftn_text("**FAILED_CLEAN BY MEMORY**")});
            if (r == 30) {
                trace_failed_call("prep", "clean");
                *iret = 5;
                return 0;
            }
        }
        if (r == 30 && phase == 10 && fail(iret, stepNames[phase], 8)) return 0;
        if (r != 0 && fail(iret, stepNames[phase], 10)) return 0;
        // A set cleanFlag does not stop the run: the phases up to 12 still go ahead, the initial
        // solution is left out, and iret becomes 5 only at the end.
        if (phase == 9 && s.cleanFlag != 0) keep_cleaned_rows(iw);
        // Runs after the structure analysis but before the next prep_phase_enter, so a failure
        // here leaves phase 10 open and a further call runs it again.
        if (phase == 10 && semidefinite_setup(iret, iw)) return 0;
        if (phase == 11) elastic_positions(iw);
        // Filled only when phase 12 itself runs, so a call resumed at phase 13 relies on being
        // given the same arrays again.
        if (phase == 12)
            for (int k = 0; k < 10; ++k) {
                solLengths[k] = s.solLen[k];
                solPointers[k] = s.solPtr[k];
            }
        dot();
    }

    // Phase 13: the initial solution, timed under "inisol".
    if (!prep_phase_enter()) {
        const float t0 = timer_now();
        int r = 0;
        // Left out when the cleaning set its flag and for methods 3 and 5, the two that also set
        // linearOnly; r then stays 0 and the phase counts as finished.
        if (s.cleanFlag == 0 && calcprm::method != 3 && calcprm::method != 5) {
            const int matrices = 1;
            set_phase_text(&matrices);
            r = g_steps.phase[13](a);
        }
        const float dt = timer_now() - t0;
        stat_add_time("inisol", &dt, 6);
        if (r != 0) {
            trace_failed_call("prep", "inisol");
            *iret = r == 2 ? 2 : 10;
            return 0;
        }
        // The difference groups drop the variables that cleaning removed.
        if (calcprm::ifdf >= 1 && s.ipfc > 0) {
            int32_t ir = 0;
            fd_mark_removed_variables(&s.nvar, iw + (s.ipfc - 1), iw + (s.iwf - 1), &ir);
        }
    }
    // Closes phase 13 and moves ipcnt to 14, so another prep without a reset would skip every
    // phase.
    prep_phase_end();
    if (level() >= 2) both_units_write("(a)", {ftn_text("EXIT  preparation routine")});
    if (s.cleanFlag != 0) {
        trace_failed_call("prep", "clean");
        *iret = 5;
    }
    return 0;
}

// ---------------------------------------------------------------- method entries

void prep_entry_begin() {
    prep_offsets_reset();
    solver_timers_reset();
    stat_reset();
    prep_scalars = PrepScalars();
    prep_mem = PrepMemState{};
    prep_enter();
    prep_highwater_reset();
}

void prep_entry_initial_sizes(int* maxint, int* maxdou) { prep_initial_sizes(maxint, maxdou); }

namespace {

// The tables of the last prep, which the work store's views read.
int32_t g_il[39], g_ip[39], g_dl[34], g_dp[34], g_sl[10], g_sp[10];
MemBlock* g_prepBlock = nullptr;
int32_t g_cdl[kCalcDoubleViews], g_cdp[kCalcDoubleViews], g_cil[kCalcIntViews], g_cip[kCalcIntViews];

}  // namespace

// prep itself returns 0 in every case; the outcome is in ir. On a retry after a shortage the block
// must still hold what the finished phases wrote, because these are skipped.
void prep_entry_run(MemBlock* b, int* err) {
    int32_t ir = 0;
    prep(g_il, g_ip, g_dl, g_dp, g_sl, g_sp, &b->maxint, b->iw, &b->maxdou, b->dw, &ir);
    *err = ir;
}

void prep_entry_memory_status(int* status, int* needInt, int* needDou) { prep_memory_status(status, needInt, needDou); }
void prep_entry_highwater(int* ints, int* dous) { prep_highwater(ints, dous); }
// The internal form ends at the next free positions.
void prep_entry_saved_sizes(int* ints, int* dous) {
    *ints = prep_scalars.ist - 1;
    *dous = prep_scalars.idst - 1;
}
// A null block: the block is being freed, its names go.
void prep_entry_bind_work(MemBlock* b) {
    // Stored even when null, so that a later prep_entry_bind_calc does not pass on a block that is
    // gone.
    g_prepBlock = b;
    bindPrepWorkToDP(b, g_il, g_ip, g_dl, g_dp, g_sl, g_sp);
}
// Fills the length and position tables that prep_entry_bind_calc reads, so it has to run before a
// calc block is bound.
int prep_entry_layout_calc(int* maxint, int* maxdou) {
    int32_t err = 0;
    layout_calc_block(maxint, maxdou, &err, g_cdl, g_cdp, g_cil, g_cip);
    return err;
}
// Expects the prep block to be bound already, as both blocks are passed on together. A null calc
// leaves the sizes alone and only hands the null on.
void prep_entry_bind_calc(MemBlock* calc) {
    if (calc != nullptr) bindSizesToDP();
    bindSolverWorkToDP(calc, g_prepBlock, g_cdl, g_cdp, g_cil, g_cip);
}
void prep_entry_profiles() {
    const int32_t unit = kStdoutUnit;
    print_profiles(&unit);
}
