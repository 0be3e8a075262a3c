#pragma once

// The whole life of one run; main() is a thin wrapper over it.
int tarnel2_main(int argc, char** argv);
