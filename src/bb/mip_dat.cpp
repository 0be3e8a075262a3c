#include "bb/mip_dat.h"

#include "front/numeric_utils.h"
#include "front/solve_progress.h"

int MipDat::checkTime() {
    if (timeLimitOn_ && static_cast<double>(cpu_seconds()) > timeLimit_) {
        status_ = 1;
        return 1;
    }
    return status_ != 5 ? 1 : 0;
}

int MipDat::checkStop() {
    int answer = 0;
    check_stop_flag_file(&answer);
    if (answer == 10) {
        status_ = 4;
        return 1;
    }
    return status_ != 5 ? 1 : 0;
}
