// Interim stand-in for the current system, being built elsewhere: the tape
// accessors read the engine given here until the System module exists.
#pragma once

class AD;

// The engine of the current system (the tape accessors read it).
AD* current_system_engine();
void interim_set_current_engine(AD* ad);
