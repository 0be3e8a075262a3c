// Floating-point traps for a solve: division by zero and overflow unmasked,
// a SIGFPE handler that records what happened and jumps back to a recovery
// point the caller set, and the way back to the state found before.
//
// Use, in the frame that stays live for the whole guarded work:
//
//     static sigjmp_buf recovery;            // or a member that outlives the work
//     if (sigsetjmp(recovery, 1) != 0) {     // 1: the signal mask comes back too
//         fpe_handler();                     // the report; ends the run
//     }
//     if (!platform::arm_fpe_trap(&recovery)) { ... "Couldn't set SIGFPE" ... }
//     ... guarded work ...
//     platform::disarm_fpe_trap();           // on every normal return
//
// The recovery point must exist before arming and the frame that set it
// must not return while armed. After the jump nothing of the skipped frames
// may be touched.
#pragma once
#include <setjmp.h>

namespace platform {

// What a SIGFPE was about, from its si_code.
enum class FpeCause { None, Invalid, DivideByZero, Overflow, Other };

// FPE_FLTINV -> Invalid; FPE_FLTDIV, FPE_INTDIV -> DivideByZero;
// FPE_FLTOVF -> Overflow; anything else -> Other.
FpeCause fpe_cause_from_code(int si_code);

// Clears the pending division-by-zero and overflow flags and unmasks those
// two exceptions; exceptions unmasked before stay unmasked. Returns the set
// of FE_* exceptions unmasked before, or -1 when the unit cannot trap.
int unmask_fp_traps();
// Makes `previous` (as returned by unmask_fp_traps) the unmasked set again.
// Does nothing for -1.
void restore_fp_masks(int previous);

// Unmasks the traps and installs the SIGFPE handler (SA_SIGINFO), keeping
// the previous action and masks for disarm_fpe_trap. `recovery` must already
// hold a recovery point set with sigsetjmp(recovery, 1). Arming while armed
// only moves the recovery point. Returns false, with nothing changed, when
// the handler cannot be installed. When the unit cannot trap the handler
// is still installed and the computation runs on with infinities.
bool arm_fpe_trap(sigjmp_buf* recovery);

// Puts back the SIGFPE action and the masks found by arm_fpe_trap and
// forgets the recovery point. Does nothing when not armed.
void disarm_fpe_trap();

bool fpe_trap_armed();

// The cause and raw si_code the handler recorded last (None and 0 before
// any trap).
FpeCause last_fpe_cause();
int last_fpe_code();
// Forgets the recorded cause (for a fresh solve).
void clear_fpe_cause();

}  // namespace platform
