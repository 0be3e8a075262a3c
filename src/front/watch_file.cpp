/*
 * Writes a comma-separated trace of a solve while it runs. A name set beforehand arms it: exwbgn
 * opens the file and writes the heading, exwtds appends a row per call, and exwend commits and
 * closes the file. Without a name exwbgn does nothing, and without an open file the other two
 * return at once.
 */
#include "front/watch_file.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/system.h"
#include "platform/safe_file.h"
#include "runtime/msg.h"

namespace {

std::string g_name;
std::unique_ptr<platform::SafeFile> g_file;

void quoted(FILE* f, const char* text) {
    std::fputs(",\"", f);
    std::fputs(text ? text : "", f);
    std::fputc('"', f);
}

// Sets variables 0..count-1 to v; answers how many values changed.
int set_values(System* sys, int count, const double* v) {
    int changed = 0;
    for (int i = 0; i < count; ++i) {
        const double before = *sys->getVarValue(i);
        sys->setVarValue(i, v[i]);
        // Compares the value read back, not v[i], so the count reflects what the model really
        // stored.
        if (*sys->getVarValue(i) != before) ++changed;
    }
    return changed;
}

}  // namespace

void set_watch_file_name(const char* name) { g_name = name ? name : ""; }
const char* watch_file_name() { return g_name.empty() ? nullptr : g_name.c_str(); }

void exwbgn() {
    if (g_name.empty()) return;
    std::unique_ptr<platform::SafeFile> f(new platform::SafeFile);
    if (!f->open(g_name)) {
        message2(360, g_name.c_str());
        fatal_exit();
    }
    std::printf("watchFileOutput(exwbgn): Open file %s as watch file.\n", g_name.c_str());
    std::fflush(stdout);
    FILE* out = f->stream();
    std::fputs("\"itr.\"", out);
    System* sys = current_system();
    if (sys) {
        for (int i = 0; i < sys->NumVars(); ++i) quoted(out, sys->getVarName(i));
        for (int j = 0; j < sys->NumFuncs(); ++j) quoted(out, sys->getFuncName(j));
    }
    std::fputc('\n', out);
    // Handed over only once the heading is written; from here on exwtds and exwend act.
    g_file = std::move(f);
}

void exwtds(const int* iteration, const int* n, const double* x) {
    if (!g_file) return;
    System* sys = current_system();
    const int count = *n;
    // A count below the model's is accepted, and the variables past it keep their present values.
    if (!sys || count < 0 || count > sys->NumVars()) {
        std::printf("Impossible, exwtds: n = %d, variables = %d\n", count, sys ? sys->NumVars() : 0);
        fatal_exit();
    }
    std::vector<double> saved(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) saved[static_cast<size_t>(i)] = *sys->getVarValue(i);
    const int changed = set_values(sys, count, x);
    // The function values printed below must belong to the iterate, so they are recomputed once a
    // variable has moved.
    if (changed > 0) sys->updateFuncValues();
    FILE* out = g_file->stream();
    std::fprintf(out, "%d", *iteration);
    for (int i = 0; i < count; ++i) std::fprintf(out, ",%17.10e", x[i]);
    std::fputs("  ", out);
    for (int j = 0; j < sys->NumFuncs(); ++j)
        std::fprintf(out, ",%17.10e", sys->getFuncVal(j) + sys->evalQuadraticPart(j) + sys->evalLinearPart(j));
    std::fputc('\n', out);
    // Restoring must change as many values as setting did: if 3 of 5 moved, 3 move back. Another
    // count means the model was not returned to its earlier point.
    const int back = set_values(sys, count, saved.data());
    if (back != changed) {
        std::printf("Impossible, nmod = %d ( should be zero ) exwtds\n", back - changed);
        fatal_exit();
    }
    if (back > 0) sys->updateFuncValues();
}

void exwend() {
    if (!g_file) return;
    std::printf("watchFileOutput(exwend):  Watch file %s created.\n", g_name.c_str());
    std::fflush(stdout);
    if (!g_file->commit()) {
        message2(360, g_name.c_str());
        // The file object is dropped before the fatal exit.
        g_file.reset();
        fatal_exit();
    }
    g_file.reset();
}
