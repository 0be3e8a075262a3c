#include "prep/eval_core.h"

// Stand-in until the variable input appends elastic and derivative-free
// variables: every variable of the core is the model's own.
int adjvnm(int32_t* nvarex) {
    *nvarex = eval_core.nvar;
    return 0;
}
