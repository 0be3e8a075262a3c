// The printers through which numbered messages show sets and elements.
#pragma once

// Registers the set and element printers with the message catalogue. Runs
// at static initialisation of the graph code; calling it again is harmless.
void register_graph_message_printers();
