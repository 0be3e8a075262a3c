// The derivative-free mode switch.
#pragma once

// 1 when the mode flag is set, or when the environment variable
// __KELVO_DFO_MODE is exactly "1"; else 0.
int dfo_mode_enabled();
// The mode flag of the program (0 at start).
void set_dfo_mode_flag(int on);
