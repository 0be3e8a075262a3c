#include "front/report_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kelvo/param_arrays.h"
#include "kelvo/result_hooks.h"
#include "platform/safe_file.h"
#include "prep/calc_params.h"

namespace {

constexpr int kModeItem = 15;
std::string g_report_name;
// The unit writes to a temporary name beside the report, renamed over it when
// the unit closes: a report left by an earlier run stays whole until then.
std::string g_report_temp;

// A run that ends while the unit is open still leaves what it wrote as the
// report, since that is where the reason for the end is traced.
std::string report_target() { return platform::resolve_symlinks(g_report_name); }

void close_at_exit() {
    if (g_report_temp.empty()) return;
    close_report_unit();
    std::rename(g_report_temp.c_str(), report_target().c_str());
    g_report_temp.clear();
}

bool move_into_place() {
    if (g_report_temp.empty()) return true;
    const bool ok = std::rename(g_report_temp.c_str(), report_target().c_str()) == 0;
    if (!ok) {
        std::printf("<<KELVO 25>> Can't write file [no .rep made].\n");
        std::printf("            [%s: %s]\n", g_report_name.c_str(), std::strerror(errno));
        std::fflush(stdout);
        std::remove(g_report_temp.c_str());
    }
    g_report_temp.clear();
    return ok;
}

int output_mode() {
    int v = 0;
    intary_get(&kModeItem, &v);
    return v;
}

}  // namespace

bool open_report_file(const char* base) {
    if (output_mode() < 2) return true;
    g_report_name = std::string(base) + ".rep";
    std::string reason;
    if (!platform::replaceable_target(platform::resolve_symlinks(g_report_name), &reason)) {
        std::printf("<<KELVO 25>> Can't open file in current directory [no .rep made].\n");
        std::printf("            [%s: %s]\n", g_report_name.c_str(), reason.c_str());
        std::fflush(stdout);
        g_report_name.clear();
        return false;
    }
    g_report_temp = platform::resolve_symlinks(g_report_name) + ".~" +
                    std::to_string(static_cast<long>(::getpid()));
    const int len = static_cast<int>(g_report_temp.size());
    set_name_buffer(&len, g_report_temp.c_str());
    int opened = 0;
    open_report_unit(&opened);
    static const bool exitHook = std::atexit(close_at_exit) == 0;
    (void)exitHook;
    if (!opened) {
        g_report_temp.clear();
        std::printf("<<KELVO 25>> Can't open file in current directory [no .rep made].\n");
        std::printf("            [Can't run in verbose/debug mode.]\n");
        std::fflush(stdout);
        const int normal = 1;
        intary_set(&kModeItem, &normal);
        g_report_name.clear();
    }
    return true;
}

void close_report_file() {
    if (output_mode() < 2) return;
    close_report_unit();
    if (!move_into_place()) {
        result_mark_run_failed();
        g_report_name.clear();
        return;
    }
    std::printf("%-25s %35s\n", "REPORT_FILE", g_report_name.c_str());
    g_report_name.clear();
}
