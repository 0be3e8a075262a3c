// Run control: the run-control word through which a host pauses, resumes
// or stops a run, and the poll that the data reading and the model
// expansion make on every step.
#pragma once

// 0 run, 1 pause, 2 stop. Read afresh on every test, from any thread.
int run_control_word();
void set_run_control_word(int word);

// The interface a host drives the run through, in slot order.
class KelvoSolver {
public:
    virtual int pause() = 0;
    virtual int resume() = 0;
    virtual void stop() = 0;
    // True for a pause and for a stop.
    virtual bool isPaused() = 0;
    virtual ~KelvoSolver() = default;
};

// Acts on the run-control word; no data of its own.
class KelvoSolverImpl : public KelvoSolver {
public:
    int pause() override;   // word := 1
    int resume() override;  // word := 0
    void stop() override;   // word := 2
    bool isPaused() override;
};

// Looks at the channels at most every 0.5 s: word 2, or in front-end mode a
// stop-request file (named by PLX_KELVO_STOP_FLAG_FILE; left in place),
// ends the run with message 212 (the stop text on detail) through the fatal
// exit; word 1 sends the paused title, waits until the word changes and
// sends the resumed title. Cheap between looks: one clock read.
void check_user_interrupt(const char* stopText, const char* pausedTitle, const char* resumedTitle);

// Forgets the last look (a new start-up).
void reset_user_interrupt_poll();

// The clock of the poll in seconds; null puts the coarse monotonic clock
// back (tests step their own).
void set_user_interrupt_clock(double (*clock)());
