// Small helpers shared by the tests: files, subprocess runs and a listener
// that records what the front-end would receive.
#pragma once
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/frontend.h"

namespace testsupport {

// The text after "KEY" on a result file's line that starts with it (blanks
// before it dropped), or "" when no line does.
inline std::string item(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) return "";
    const size_t from = text.find_first_not_of(' ', at + 1 + key.size());
    return text.substr(from, text.find('\n', from) - from);
}

// That text as a number, NaN when there is no such line.
inline double number(const std::string& text, const std::string& key) {
    const std::string v = item(text, key);
    return v.empty() ? std::nan("") : std::strtod(v.c_str(), nullptr);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The names in a directory (without "." and ".."), sorted.
inline std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh directory under the test temp dir, removed with its files when
// the object goes.
class TempDir {
public:
    TempDir() {
        std::string tmpl = ::testing::TempDir() + "kelvo_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* dir = mkdtemp(buf.data());
        if (dir) path_ = dir;
    }
    ~TempDir() {
        if (path_.empty()) return;
        int rc = std::system(("rm -rf '" + path_ + "'").c_str());
        (void)rc;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a shell command line in `dir`, capturing standard output and error.
inline RunResult run_in(const std::string& dir, const std::string& command) {
    TempDir capture;
    std::string out = capture.path() + "/out", err = capture.path() + "/err";
    std::string line = "cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "'";
    int rc = std::system(line.c_str());
    RunResult r;
    r.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// A program's run in a fresh directory: its exit, its output and the
// result file it left.
struct ProgramRun {
    RunResult run;
    std::string sol;       // the result file's text, "" when none was written
    double seconds = 0.0;  // wall time of the run
};

// Runs `bin data` in a fresh directory beside a "kelvo.prm" holding `prm`
// between "begin" and "end". write(path) puts the data file at path and may
// call the run off by giving back false. `sol` names the result file.
template <class Write>
ProgramRun run_program_with(const std::string& bin, const std::string& data, const std::string& prm,
                       const std::string& sol, Write write) {
    TempDir dir;
    ProgramRun o;
    write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    if (!write(dir.path() + "/" + data)) return o;
    const auto t0 = std::chrono::steady_clock::now();
    o.run = run_in(dir.path(), bin + " " + data);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.sol = read_file(dir.path() + "/" + sol);
    return o;
}

// The same on a data text.
inline ProgramRun run_program(const std::string& bin, const std::string& data, const std::string& prm,
                              const std::string& sol, const std::string& text) {
    return run_program_with(bin, data, prm, sol, [&text](const std::string& path) {
        write_file(path, text);
        return true;
    });
}

// What a test reads of a result file: STATUS, ERROR_TYPE (the rest of its
// line), VALUE_OF_OBJECTIVE, and each "V# k name value" line's name and
// value as printed, read back. Every line's key and the rest of the line
// also go to more(key, rest), for what a test reads besides.
struct SolRead {
    std::string word, error;
    double value = std::nan("");
    std::vector<std::pair<std::string, double>> values;
};

template <class More>
SolRead read_sol(const std::string& text, More more) {
    SolRead o;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "STATUS") w >> o.word;
        if (key == "ERROR_TYPE") std::getline(w, o.error);
        if (key == "VALUE_OF_OBJECTIVE") w >> o.value;
        if (key == "V#") {
            std::string number, name, value;
            w >> number >> name >> value;
            o.values.emplace_back(name, std::strtod(value.c_str(), nullptr));
            continue;
        }
        std::istringstream rest(line.substr(std::min(line.size(), line.find(key) + key.size())));
        more(key, rest);
    }
    return o;
}

inline SolRead read_sol(const std::string& text) {
    return read_sol(text, [](const std::string&, std::istream&) {});
}

// One line per event: "status" rows joined by "|", "finish|<text>",
// "names|<listNo>|<name>". Newlines inside texts are written as "\n".
inline std::string escape(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '\n')
            r += "\\n";
        else
            r += c;
    }
    return r;
}

class RecordingListener : public KelvoAuxOutputListener {
public:
    void writeNameList(int listNo, const char* name, const char*, const char*, const char*) override {
        log.push_back("names|" + std::to_string(listNo) + "|" + (name ? name : ""));
        flush();
    }
    void writeStatus(const StatusRecord& status) override {
        for (const StatusRow& row : status) {
            std::string line = "row";
            for (const std::string& field : row) line += "|" + escape(field);
            log.push_back(line);
        }
        flush();
    }
    void finish(const char* text) override {
        log.push_back(std::string("finish|") + (text ? text : ""));
        flush();
    }

    // When set, every event is also appended to this file (for runs that
    // end the process).
    std::string log_path;
    std::vector<std::string> log;

private:
    void flush() {
        if (log_path.empty()) return;
        std::FILE* f = std::fopen(log_path.c_str(), "a");
        if (!f) return;
        for (; written_ < log.size(); ++written_) std::fprintf(f, "%s\n", log[written_].c_str());
        std::fclose(f);
    }
    std::size_t written_ = 0;
};

}  // namespace testsupport
