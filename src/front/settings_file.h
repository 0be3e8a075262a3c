// The settings files a run reads beside its parameters (ip_param.cc,
// smxparam.cc, kelvo.prm, mip.in): reading one whole with a bound, and the
// stop that names a fault's place.
#pragma once
#include <cstdio>
#include <string>

// Prints "\n<<PARAMETER 5>> FILE:LINE: reason.\n\n" and ends the run as
// fatal_stop does (status 1). Line 0 is the file as a whole.
[[noreturn]] void parameter_file_stop(const char* file, long line, const char* reason);

// The line of text[0..offset): one more than the line feeds before it.
long line_at(const char* text, unsigned long offset);

// The whole of an open settings file into *text. A directory, a read error
// and an input longer than kSettingsFileLimit bytes (a device without end,
// say) stop the run with parameter_file_stop.
void read_settings_file(std::FILE* f, const char* file, std::string* text);
constexpr unsigned long kSettingsFileLimit = 1ul << 20;
