/*
 * Delivers a run's results to a graphical front-end as files. install_front_end_output sets the
 * mode flag, the listener and the result path; after that, name lists and status records arrive
 * through the adapter, and write_wcspout_csv exports the search table. Result files are written
 * through SafeFile and become final with commit, while the progress file is replaced whole on each
 * status. A file that cannot be written ends the run with a message box.
 */
#include "io/front_end_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/result_file.h"
#include "io/summary.h"
#include "io/table_writer.h"
#include "kelvo/result_hooks.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace {

const char kEnvErrorTitle[] = "実行環境エラー";
constexpr int kOpenAttempts = 10;
constexpr int kOpenRetryMs = 50;

// Does not return, so callers go on only with an open file.
[[noreturn]] void cannot_open(const std::string& what) {
    const std::string text = "Cannot open file \"" + what + "\"\n";
    platform::message_box_exit(kEnvErrorTitle, text.c_str());
}

[[noreturn]] void cannot_write(const std::string& what, const std::string& reason) {
    const std::string text = "Cannot write file \"" + what + "\"\n[" + reason + "]\n";
    platform::message_box_exit(kEnvErrorTitle, text.c_str());
}

// A name list is written under the result directory only: its name must be
// a plain file name.
bool plain_file_name(const char* name) {
    return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

}  // namespace

TableWriter* wcspOutputTable = nullptr;

namespace {

TableWriter* wcsp_table() {
    const ResultHooks& hooks = result_hooks();
    // An installed hook takes precedence over the global table, even when it returns null.
    return hooks.wcsp_output_table ? hooks.wcsp_output_table() : wcspOutputTable;
}

// The summary printers stand behind the solve's seams from the start.
[[maybe_unused]] const int kSummaryBound = (bind_summary_hooks(), 0);

}  // namespace

void KelvoAuxOutputAdapter::writeNameList(int listNo, const char* name, const char*, const char*,
                                          const char* text) {
    if (!name || !*name) return;
    std::string path = result_path();
    path += "/";
    if (!plain_file_name(name)) {
        path += name;
        const std::string msg = "Invalid name list file name \"" + path + "\"\n";
        platform::message_box_exit(kEnvErrorTitle, msg.c_str());
    }
    path += name;
    // List numbers count from 0 while file names count from 1: list 0 gives name.csv, list 1 gives
    // name_2.csv.
    if (listNo != 0) path += "_" + std::to_string(listNo + 1);
    path += ".csv";
    platform::SafeFile file;
    if (!file.open(path)) cannot_open(path);
    if (text) std::fputs(text, file.stream());
    if (!file.commit()) cannot_write(path, file.reason());
}

void KelvoAuxOutputAdapter::writeStatus(const StatusRecord& status) {
    const char* path = std::getenv("PLX_KELVO_PROGRESS_FILE");
    if (!path) platform::message_box_exit(kEnvErrorTitle, "PLX_KELVO_PROGRESS_FILE is not defined\n");
    if (!*path) platform::message_box_exit(kEnvErrorTitle, "strlen(PLX_KELVO_PROGRESS_FILE) is zero\n");
    std::string text;
    for (const StatusRow& row : status) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k) text += ',';
            text += row[k].empty() ? ".." : row[k];
        }
        text += '\n';
    }
    // The front-end reads the file while we rewrite it: the new text replaces
    // the old one whole, and a failed attempt is retried.
    std::string reason;
    // Ten attempts with 50 ms after each wait about half a second in all before the run is ended.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (platform::write_file_whole(path, text.data(), text.size(), &reason)) return;
        platform::sleep_ms(kOpenRetryMs);
    }
    cannot_open(std::string(path) + " (PLX_KELVO_PROGRESS_FILE)");
}

void KelvoAuxOutputAdapter::finish(const char*) {}

void install_front_end_output(const char* path) {
    // Static because the listener is registered by address and must outlive this call.
    static KelvoAuxOutputAdapter adapter;
    set_front_end_mode(1);
    set_aux_output_listener(&adapter);
    set_result_path(path ? path : ".");
}

int write_wcspout_csv() {
    if (!result_front_end_mode()) return 0;
    TableWriter* table = wcsp_table();
    // A missing or empty table is not an error: 0 is returned before a file is opened, so no empty
    // wcspout.csv appears.
    if (!table || table->isEmpty()) return 0;
    const std::string path = result_path_name("wcspout.csv");
    platform::SafeFile file;
    if (!file.open(path)) cannot_open(path);
    table->printCsv(file.stream());
    if (!file.commit()) cannot_write(path, file.reason());
    return 1;
}
