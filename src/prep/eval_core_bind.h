// Points the evaluation core at the internal form that preprocessing left
// in the preparation block: counts and the positions of its slices in that
// block's iw and dw, with every cache mark stale. A method calls it before
// it evaluates through the core.
#pragma once

int bind_eval_core_to_prep();
