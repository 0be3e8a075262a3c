// The branch-and-bound object: so far its status word with the time limit
// and the stop-request check that the simplex object polls.
#pragma once

class MipDat {
public:
    // Status word: 5 running, 0 search finished, 1 time limit, 2 node
    // limit, 3 incumbent-count limit, 4 stop request.
    int status_ = 5;
    int timeLimitOn_ = 0;       // time limit armed
    double timeLimit_ = 10000.0;  // cpu_seconds after which the search ends

    int setStatus(int s) {
        status_ = s;
        return 1;
    }
    int resetStatus() {
        status_ = 5;
        return 0;
    }
    // 1 when the search must end: the armed time limit is passed (status 1),
    // or the status word is already other than 5.
    int checkTime();
    // 1 when the search must end: a stop request (status 4), or the status
    // word is already other than 5.
    int checkStop();
};
