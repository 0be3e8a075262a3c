#include "front/report_file.h"

#include <cstdio>
#include <string>

#include "front/param_arrays.h"
#include "prep/calc_params.h"

namespace {

constexpr int kModeItem = 15;
std::string g_report_name;

int output_mode() {
    int v = 0;
    intary_get(&kModeItem, &v);
    return v;
}

}  // namespace

void open_report_file(const char* base) {
    if (output_mode() < 2) return;
    g_report_name = std::string(base) + ".rep";
    const int len = static_cast<int>(g_report_name.size());
    set_name_buffer(&len, g_report_name.c_str());
    int opened = 0;
    open_report_unit(&opened);
    if (!opened) {
        std::printf("<<KELVO 25>> Can't open file in current directory [no .rep made].\n");
        std::printf("            [Can't run in verbose/debug mode.]\n");
        std::fflush(stdout);
        const int normal = 1;
        intary_set(&kModeItem, &normal);
        g_report_name.clear();
    }
}

void close_report_file() {
    if (output_mode() < 2) return;
    close_report_unit();
    std::printf("%-25s %35s\n", "REPORT_FILE", g_report_name.c_str());
    g_report_name.clear();
}
