/*
 * Maps a phase and its non-zero internal code to one constant Outcome record, then copies that
 * record's status and number out and its text into the caller's blank-padded buffer. Preprocessing
 * and calculation codes are searched in tables, while output codes are decoded as a set of bits.
 * Three kinds of text are completed at run time from the search radius or the last answer check,
 * so those values must still belong to the solve being reported.
 */
#include "front/geterr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "front/answer_check.h"
#include "kelvo/solve_progress.h"
#include "runtime/msg.h"

namespace {

// One row of a table: the internal code to match and what is reported for it. The text is copied
// as it stands except in the records for codes 126 and 164, whose %g and %s make it a format
// string.
struct Outcome {
    int code;
    int status;
    int number;
    const char* text;
};

// Preprocessing; any other code is an internal error of the phase.
const Outcome kPrepTable[] = {
    {2, 5, 1, "<<KELVO 1>> memory error in preprocessing."},
    {5, 10, 2, "<<KELVO 2>> infeasible(linear constraints and variable bounds)."},
    {6, 5, 3, "<<KELVO 3>> no variables in this model."},
    {7, 5, 4, "<<KELVO 4>> no functions in this model."},
    {8, 5, 5, "<<KELVO 5>> infeasible variable bounds."},
    {123, 5, 123, "<<KELVO 123>> The SDP constraint cannot be treated by specified algorithm."},
    {124, 5, 124, "<<KELVO 124>> No SDP constraint is detected."},
};
// Returned by find when no row matches. Its code 0 is never compared, since geterr returns early
// for 0.
const Outcome kPrepOther = {0, 5, 7, "<<KELVO 7>> internal error. [prep]"};

// Calculation; codes 28 and 29 depend on the branch-and-bound end reason.
const Outcome kCalcTable[] = {
    {2, 5, 8, "<<KELVO 8>> memory error in optimization phase."},
    {4, 10, 9, "<<KELVO 9>> step reduction limit exceeded."},
    {5, 10, 10, "<<KELVO 10>> IPM iteration limit exceeded."},
    {6, 10, 11, "<<KELVO 11>> infeasible."},
    {7, 10, 38, "<<KELVO 38>> dual infeasible."},
    {8, 10, 14, "<<KELVO 14>> integrality is violated."},
    {9, 5, 15, "<<KELVO 15>> simplex/asqp misapplied to NLP."},
    {10, 5, 7, "<<KELVO 7>> internal error. [mncal]"},
    {11, 10, 27, "<<KELVO 27>> SIMPLEX iteration limit exceeded."},
    {12, 5, 28, "<<KELVO 28>> higher-order method is only for LP."},
    {13, 10, 29, "<<KELVO 29>> iteration diverged."},
    {14, 10, 30, "<<KELVO 30>> terminated by user."},
    {15, 10, 39, "<<KELVO 39>> IPM iteration timeout."},
    {16, 10, 55, "<<KELVO 55>> exterior solution obtained."},
    {20, 10, 16, "<<KELVO 16>> Infeasible MIP."},
    {21, 10, 17, "<<KELVO 17>> B & B node limit reached (with feas.sol.)."},
    {22, 10, 18, "<<KELVO 18>> MIP iteration failed (with feas.sol.)."},
    {23, 10, 19, "<<KELVO 19>> B & B node limit reached (no feas.sol.)."},
    {24, 10, 20, "<<KELVO 20>> MIP iter. failed  (no feas.sol.)."},
    {25, 5, 7, "<<KELVO 7>> internal error. [mipmain]"},
    {26, 10, 21, "<<KELVO 21>> B & B itr. timeout (with feas.sol.)."},
    {27, 10, 22, "<<KELVO 22>> B & B itr. timeout (no feas.sol.)."},
    {30, 10, 37, "<<KELVO 37>> B&B terminated with given # of feas.sol."},
    {31, 10, 13, "<<KELVO 13>> unbounded."},
    {32, 5, 42, "<<KELVO 42>> KELVO9.X cannot apply crossover for MIP"},
    {33, 10, 55, "<<KELVO 55>> Feas.sol found (numerical error in B&B)."},
    {34, 5, 15, "<<KELVO 15>> simplex misapplied to QP."},
    {35, 10, 46, "<<KELVO 46>> trust region too small"},
    {36, 10, 39, "<<KELVO 39>> iteration timeout."},
    {37, 10, 125, "<<KELVO 125>> penalty limit reached (no infeasibility shown)."},
    {38, 10, 132, "<<KELVO 132>> integers beyond 2^53 in the data (result not proved)."},
    {39, 10, 133, "<<KELVO 133>> Newton system past the range of doubles."},
    {41, 10, 134, "<<KELVO 134>> IPM stalled (no progress in 20 iterations)."},
    {101, 10, 40, "<<KELVO 40>> SQP iteration limit exceeded."},
    {102, 10, 41, "<<KELVO 41>> SQP internal error."},
    {110, 10, 110, "<<KELVO 110>> CF failed at getcky"},
    {111, 10, 111, "<<KELVO 111>> CF failed at logdet"},
    {112, 5, 112, "<<KELVO 112>> InvMat cannot obtained at calxx1"},
    {113, 5, 113, "<<KELVO 113>> GSEP failed at minevl"},
    {114, 5, 114, "<<KELVO 114>> trianglization failed at minevl"},
    {115, 5, 115, "<<KELVO 115>> Minimum eigenValue cannot obtained"},
    {120, 10, 120, "<<KELVO 120>> PDgap is too large[PDfeasible]"},
    {121, 10, 121, "<<KELVO 121>> PDgap is too large[Pfeasible]"},
    {122, 5, 122, "<<KELVO 122>> minus stepsize detected"},
    // Global optimiser ends that prove nothing: the search radius clipped a
    // bound or a division (its value is filled in), or a relaxation stayed
    // unbounded with nothing left to divide.
    {126, 10, 126, "<<KELVO 126>> search radius %g reached (result not proved)."},
    {127, 10, 127, "<<KELVO 127>> relaxation unbounded (no bound found)."},
};
const Outcome kCalcOther = {0, 5, 7, "<<KELVO 7>> internal error. [geterr]"};

// Branch-and-bound ends by reason: 1 memory limit, 2 gap reached, else a user stop.
const Outcome kBbWithFeasible[] = {
    {1, 10, 43, "<<KELVO 43>> B&B memory error (with feas.sol.)."},
    {2, 10, 45, "<<KELVO 45>> B&B gap reaches under the limit."},
    {0, 10, 31, "<<KELVO 31>> B&B terminated by user (with feas.sol.)."},
};
// Rows must stay in the order memory, gap, user stop, as in the table above: bb_by_reason picks by
// position and does not look at the code column.
const Outcome kBbNoFeasible[] = {
    {1, 10, 44, "<<KELVO 44>> B&B memory error (no feas.sol.)."},
    {2, 10, 45, "<<KELVO 45b>> B&B gap reaches under the limit."},
    {0, 10, 32, "<<KELVO 32>> B&B terminated by user (no feas.sol.)."},
};

// Output: 100 + k, k a set of bits (1 equality, 2 other constraint, 4 bound,
// 8 a reduced cost of the wrong sign, 16 an integer value on the bound that
// stands for a missing one, 32 an objective above 1e49, 64 the answer check
// failed); a primal violation is named first, then a wrong sign, a
// substituted bound, the objective, the answer check.
const Outcome kOutMemory = {2, 10, 7, " memory error in outabc       "};
// The code column of this and the other output records is informative only; output_outcome chooses
// them by name.
const Outcome kOutRestore = {0, 10, 7, "restoration of solution failed"};
const Outcome kOutEquality = {101, 10, 36, "<<KELVO 36>> Equality constraint violated."};
const Outcome kOutConstraint = {102, 10, 35, "<<KELVO 35>> Constraint violated."};
const Outcome kOutBound = {104, 10, 33, "<<KELVO 33>> Bound violated."};
const Outcome kOutBoundAndConstraint = {105, 10, 34, "<<KELVO 34>> Bound and Constraint violated."};
const Outcome kOutDualSign = {108, 10, 128, "<<KELVO 128>> Dual feasibility violated."};
const Outcome kOutSubstitutedBound = {
    116, 10, 129, "<<KELVO 129>> integer variable at 2e9 for a missing bound (result not proved)."};
const Outcome kOutObjective = {132, 10, 130, "<<KELVO 130>> objective value above 1e49 (no value to report)."};
// The text after the number is the failed check's.
const Outcome kOutAnswerCheck = {164, 10, 131, "<<KELVO 131>> %s"};

// Linear search where the first matching row wins. The result refers to a table row or to `other`,
// both constants at namespace scope here, so geterr can keep its address.
template <size_t N>
const Outcome& find(const Outcome (&table)[N], int code, const Outcome& other) {
    for (const Outcome& o : table)
        if (o.code == code) return o;
    return other;
}

// Reads the end reason exactly once, because the read also resets state. A reason other than 1 or
// 2, including the initial -1, gives the last row, the user stop.
const Outcome& bb_by_reason(const Outcome (&table)[3]) {
    int reason = -1;
    get_bb_end_reason(&reason);
    if (reason == 1) return table[0];
    if (reason == 2) return table[1];
    return table[2];
}

// Decodes an output code by priority, so one message is chosen even when several bits are set.
// Code 172 is 100 + 8 + 64: no primal bit is set, so the wrong sign is reported and the answer
// check is not.
const Outcome& output_outcome(int code) {
    if (code == 2) return kOutMemory;
    if (code <= 100) return kOutRestore;
    const int bits = code - 100;
    // The low three bits are the primal violations. Only when all three are clear may a higher bit
    // name the outcome.
    if ((bits & 7) == 0) {
        if (bits & 8) return kOutDualSign;
        if (bits & 16) return kOutSubstitutedBound;
        if (bits & 32) return kOutObjective;
        if (bits & 64) return kOutAnswerCheck;
    }
    // Drops the higher bits so that the comparisons below see primal violations alone: 165 has
    // bits 65 = 64 + 1 and becomes 101, the equality message.
    code = 100 + (bits & 7);
    if (code == 101) return kOutEquality;
    // 103 has both the equality and the other constraint bit and takes the general constraint
    // text. What remains after 104 is a bound together with at least one constraint bit.
    if (code == 102 || code == 103) return kOutConstraint;
    if (code == 104) return kOutBound;
    return kOutBoundAndConstraint;
}

}  // namespace

int geterr(const int* phase, const int* code, char* msg, int* status, int* number, int msgLen) {
    const int c = *code;
    // Tested before the phase, so code 0 succeeds even with a phase number the switch does not
    // know.
    if (c == 0) {
        *status = 0;
        *number = 0;
        return 0;
    }
    // Set by each of the three known phases. The default branch ends the run in fatal_exit, so the
    // dereference after the switch relies on that call not returning.
    const Outcome* o = nullptr;
    switch (*phase) {
    case 0:
        o = &find(kPrepTable, c, kPrepOther);
        break;
    case 1:
        // Codes 28 and 29 have no row in kCalcTable. Without these two tests they would come out
        // as internal error 7.
        if (c == 28)
            o = &bb_by_reason(kBbWithFeasible);
        else if (c == 29)
            o = &bb_by_reason(kBbNoFeasible);
        else
            o = &find(kCalcTable, c, kCalcOther);
        break;
    case 2:
        o = &output_outcome(c);
        break;
    default:
        msgout_rewind();
        MsgOut << " Unknown phase. iphase = " << " " << *phase << "\n";
        msgout_finish();
        fatal_exit();
    }
    *status = o->status;
    *number = o->number;
    // A caller that passes no buffer or a length of 0 still gets the status and number.
    if (msg && msgLen > 0) {
        const char* text = o->text;
        // Declared beside `text`, because `text` may point into it until the copy at the end of
        // this block. snprintf cuts a longer message at 159 characters.
        char filled[160];
        if (*phase == 1 && c == 126) {
            std::snprintf(filled, sizeof filled, o->text, bb_search_radius());
            text = filled;
        }
        // Compares addresses, which works because output_outcome returns a reference to this very
        // record.
        if (o == &kOutAnswerCheck) {
            std::snprintf(filled, sizeof filled, o->text, answer_check_text(last_answer_check()).c_str());
            text = filled;
        }
        // A violation the answer check found too is named: "<<KELVO 35>>
        // Constraint violated: row R0 broken by 1.4e+01."
        if (*phase == 2 && c > 100 && ((c - 100) & 7) != 0 && ((c - 100) & 64) != 0) {
            // The text without its final period, so that the place can follow a colon. The c > 100
            // test above keeps memory and restoration codes out of the bit tests.
            const std::string base(o->text, std::strlen(o->text) - 1);
            // The 3 covers ": " and the closing period. With an 80-byte buffer and the 32
            // characters of "<<KELVO 35>> Constraint violated", 45 remain for the place. The
            // comparison comes first because the unsigned subtraction would wrap in a short
            // buffer.
            const size_t room = static_cast<size_t>(msgLen) > base.size() + 3 ? msgLen - base.size() - 3 : 0;
            const std::string place = answer_check_place(last_answer_check(), room);
            // With no place to name, the plain text chosen above stays.
            if (!place.empty()) {
                std::snprintf(filled, sizeof filled, "%s: %s.", base.c_str(), place.c_str());
                text = filled;
            }
        }
        const size_t len = std::strlen(text);
        // Text longer than the buffer is cut, shorter text is padded: the 24 characters of message
        // 11 leave 56 blanks in 80 bytes. The caller must use the length, as no terminator is
        // written.
        const size_t n = len < static_cast<size_t>(msgLen) ? len : static_cast<size_t>(msgLen);
        std::memcpy(msg, text, n);
        std::memset(msg + n, ' ', static_cast<size_t>(msgLen) - n);
    }
    return 0;
}
