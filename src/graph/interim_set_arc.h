// The set arc now lives in set_arc.h; this name is kept for its includers.
#pragma once
#include "graph/set_arc.h"
