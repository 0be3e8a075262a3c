#include "fuzz/fuzz_driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/platform.h"
#include "runtime/reset_hooks.h"

// Present only in sanitizer builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace fuzz {
namespace {

// Exit status of a child whose sanitizer reported (memory error, undefined
// behaviour, leak).
constexpr int kSanitizerExit = 86;
// Exit status of a child that could not set itself up.
constexpr int kSetupExit = 87;
// Exit status of a child whose target found a wrong result.
constexpr int kCheckExit = 88;

void on_sanitizer_death() { _exit(kSanitizerExit); }

const Target* g_child_target = nullptr;

// The fatal exit of the program in a child: the target's own check, then
// the end with the program's status, without the leak check of a normal end.
void on_fatal_exit() {
    if (g_child_target && g_child_target->onFatalExit) g_child_target->onFatalExit();
    std::fflush(nullptr);
    _exit(1);
}

// SIGINT or SIGTERM to the driver: stop after the current input and report.
volatile std::sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The file's bytes, gzip content decompressed (plain files read as they are).
bool read_seed(const std::string& path, std::size_t maxLen, std::string* out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    int got;
    while ((got = gzread(f, buf, sizeof buf)) > 0) {
        out->append(buf, static_cast<std::size_t>(got));
        if (out->size() > maxLen) break;
    }
    gzclose(f);
    return got >= 0 && out->size() <= maxLen;
}

std::vector<std::string> load_seeds(const Target& t, const std::string& sourceDir, std::size_t maxLen) {
    std::vector<std::string> files;
    for (const std::string& rel : t.seedPaths) {
        std::string path = sourceDir + "/" + rel;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(path);
            continue;
        }
        DIR* d = opendir(path.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            for (const std::string& ext : t.extensions)
                if (ends_with(n, ext)) {
                    names.push_back(path + "/" + n);
                    break;
                }
        }
        closedir(d);
        std::sort(names.begin(), names.end());  // a repeatable order
        files.insert(files.end(), names.begin(), names.end());
    }
    std::vector<std::string> seeds;
    for (const std::string& f : files) {
        std::string text;
        if (read_seed(f, maxLen, &text)) seeds.push_back(text);
    }
    return seeds;
}

const char* const kInterestingBytes = "\0\n\r\t ;=.,*[](){}<>\"'-+eE0123456789\xFF\x81\xE3:/";
const char* const kNumbers[] = {"0",   "-1",     "1e400", "-1e400", "2147483648", "9223372036854775808",
                                "nan", "inf",    "1.5",   "1e-400", "0x10",       "99999999999999999999",
                                "-0",  "1d300", "..",    "1..",    "2000000000"};

// One mutation of `s` in place.
void mutate_once(std::string& s, const Target& t, const std::vector<std::string>& seeds, Rng& rng) {
    switch (rng.below(10)) {
    case 0:  // flip a bit
        if (!s.empty()) s[rng.below(s.size())] ^= static_cast<char>(1u << rng.below(8));
        break;
    case 1:  // a random byte
        if (!s.empty()) s[rng.below(s.size())] = static_cast<char>(rng.below(256));
        break;
    case 2: {  // a byte that means something to the readers
        std::size_t n = std::strlen(kInterestingBytes + 1) + 1;  // the leading NUL counts
        char c = kInterestingBytes[rng.below(n)];
        if (!s.empty() && rng.below(2)) s[rng.below(s.size())] = c;
        else s.insert(s.begin() + static_cast<long>(rng.below(s.size() + 1)), c);
        break;
    }
    case 3:  // a token of the format
        if (!t.dictionary.empty()) {
            const std::string& w = t.dictionary[rng.below(t.dictionary.size())];
            s.insert(rng.below(s.size() + 1), w);
        }
        break;
    case 4:  // erase a range
        if (!s.empty()) {
            std::size_t at = rng.below(s.size());
            s.erase(at, 1 + rng.below(std::min<std::size_t>(64, s.size() - at)));
        }
        break;
    case 5:  // copy a range elsewhere
        if (!s.empty()) {
            std::size_t at = rng.below(s.size());
            std::string piece = s.substr(at, 1 + rng.below(256));
            s.insert(rng.below(s.size() + 1), piece);
        }
        break;
    case 6: {  // a number where a number was (or anywhere)
        std::string w = kNumbers[rng.below(sizeof kNumbers / sizeof kNumbers[0])];
        std::size_t at = rng.below(s.size() + 1);
        std::size_t end = at;
        while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.')) ++end;
        s.replace(at, end - at, w);
        break;
    }
    case 7:  // a prefix of this and a suffix of another seed
        if (!seeds.empty()) {
            const std::string& other = seeds[rng.below(seeds.size())];
            s = s.substr(0, rng.below(s.size() + 1)) + other.substr(rng.below(other.size() + 1));
        }
        break;
    case 8:  // cut the end off
        if (!s.empty()) s.resize(rng.below(s.size()));
        break;
    default: {  // repeat a line many times
        if (s.empty()) break;
        std::size_t at = rng.below(s.size());
        std::size_t b = s.rfind('\n', at);
        b = b == std::string::npos ? 0 : b + 1;
        std::size_t e = s.find('\n', at);
        e = e == std::string::npos ? s.size() : e + 1;
        std::string line = s.substr(b, e - b);
        std::string rep;
        for (std::size_t k = 1 + rng.below(200); k > 0; --k) rep += line;
        s.insert(e, rep);
        break;
    }
    }
}

bool write_whole(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::string read_whole(const std::string& path) {
    std::string text;
    read_seed(path, 1u << 20, &text);
    return text;
}

void remove_tree(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string p = dir + "/" + n;
            struct stat st;
            if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remove_tree(p);
            else ::unlink(p.c_str());
        }
        closedir(d);
    }
    ::rmdir(dir.c_str());
}

enum class Outcome { Clean, FatalExit, Failure };

struct RunReport {
    Outcome outcome;
    std::string what;  // for a failure
    bool leakAfterFatal = false;
};

// What the platform's exit hook throws in a batch child: the fatal exit
// unwinds to the loop over the batch.
struct FatalUnwind {
    int status;
};
[[noreturn]] void unwind_fatal_exit(int status) { throw FatalUnwind{status}; }

// One byte per input from a batch child to the driver.
constexpr char kCleanByte = 'C';
constexpr char kFatalByte = 'F';
constexpr char kLeakByte = 'L';       // a leak after a normal end
constexpr char kFatalLeakByte = 'l';  // a leak after a fatal exit

// Address-space limit of a child in bytes (0: none). The readers refuse a
// range that cannot fit at once; without a limit that is the machine's whole
// memory, and one input could take minutes and gigabytes to fill it.
long long g_child_address_space = 0;

// Standard input from /dev/null, output and errors to work/output.txt, the
// working directory `work`, the address-space limit. False when that cannot
// be set up.
bool child_setup(const std::string& work) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (g_child_address_space > 0) {
        rlimit rl{static_cast<rlim_t>(g_child_address_space), static_cast<rlim_t>(g_child_address_space)};
        if (setrlimit(RLIMIT_AS, &rl) != 0) return false;
    }
    int out = ::open((work + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::chdir(work.c_str()) != 0) return false;
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    ::close(in);
    ::close(out);
    return true;
}

// Files a target left in the working directory (a converted output); the
// captured output stays.
void clear_work_files(const std::string& work) {
    if (DIR* d = opendir(work.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == ".." || n == "output.txt") continue;
            std::string p = work + "/" + n;
            struct stat st;
            if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remove_tree(p);
            else ::unlink(p.c_str());
        }
        closedir(d);
    }
}

RunReport report_of_wait_status(int status, int timeoutSeconds) {
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        if (code == 0) return {Outcome::Clean, ""};
        if (code == 1 || code == 2) return {Outcome::FatalExit, ""};
        if (code == kSanitizerExit) return {Outcome::Failure, "sanitizer report"};
        if (code == kCheckExit) return {Outcome::Failure, "wrong result"};
        return {Outcome::Failure, "exit status " + std::to_string(code)};
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGALRM) return {Outcome::Failure, "no end within " + std::to_string(timeoutSeconds) + " s"};
        return {Outcome::Failure, std::string("signal ") + strsignal(sig)};
    }
    return {Outcome::Failure, "unknown wait status"};
}

int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The input (already in work/inputName) in a child of its own that ends as
// the program does: a fatal exit ends the process with status 1.
RunReport run_alone(const Target& t, const std::string& work, int timeoutSeconds) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return {Outcome::Failure, std::string("fork failed: ") + std::strerror(errno)};
    if (pid == 0) {
        if (!child_setup(work)) _exit(kSetupExit);
        alarm(static_cast<unsigned>(timeoutSeconds));
        g_child_target = &t;
        register_fatal_reset_hook(on_fatal_exit);
        t.run(t.inputName);
        std::fflush(nullptr);
        std::exit(0);  // at exit the leak checker (when built in) looks at the clean path too
    }
    return report_of_wait_status(wait_child(pid), timeoutSeconds);
}

// Runs batch[from..] in one child, in this order, and stores each input's
// report in reports[]; returns the index after the last input whose report
// it stored. The child stops at its first input that ends the process.
std::size_t run_batch_child(const Target& t, const std::string& work, int timeoutSeconds,
                            const std::vector<std::string>& batch, std::size_t from,
                            std::vector<RunReport>& reports, long long* children) {
    const std::string inputPath = work + "/" + t.inputName;
    int fds[2];
    std::fflush(nullptr);
    if (pipe(fds) != 0) {
        reports[from] = {Outcome::Failure, std::string("pipe failed: ") + std::strerror(errno)};
        return from + 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        reports[from] = {Outcome::Failure, std::string("fork failed: ") + std::strerror(errno)};
        return from + 1;
    }
    ++*children;
    if (pid == 0) {
        ::close(fds[0]);
        if (!child_setup(work)) _exit(kSetupExit);
        platform::set_exit_unwind_hook(unwind_fatal_exit);
        for (std::size_t i = from; i < batch.size(); ++i) {
            if ((i - from) % 64 == 63) clear_work_files(work);
            if (!write_whole(inputPath, batch[i])) _exit(kSetupExit);
            // The output file holds the output of this input only.
            std::fflush(nullptr);
            if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) < 0) _exit(kSetupExit);
            alarm(static_cast<unsigned>(timeoutSeconds));
            char code = kCleanByte;
            try {
                t.run(t.inputName);
            } catch (const FatalUnwind& e) {
                if (t.onFatalExit) t.onFatalExit();
                if (e.status != 1 && e.status != 2) _exit(e.status);
                code = kFatalByte;
            }
            std::fflush(nullptr);
            if (t.reset) t.reset();
            alarm(0);
            if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
                code = code == kCleanByte ? kLeakByte : kFatalLeakByte;
            if (write(fds[1], &code, 1) != 1) _exit(kSetupExit);
        }
        std::fflush(nullptr);
        // Each input was checked for leaks on its own.
        _exit(0);
    }
    ::close(fds[1]);
    std::size_t next = from;
    char codes[4096];
    for (;;) {
        ssize_t got = read(fds[0], codes, sizeof codes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t k = 0; k < got && next < batch.size(); ++k, ++next) {
            switch (codes[k]) {
            case kCleanByte: reports[next] = {Outcome::Clean, ""}; break;
            case kFatalByte: reports[next] = {Outcome::FatalExit, ""}; break;
            case kFatalLeakByte: reports[next] = {Outcome::FatalExit, "", true}; break;
            default: reports[next] = {Outcome::Failure, "sanitizer report (a leak)"}; break;
            }
        }
    }
    ::close(fds[0]);
    int status = wait_child(pid);
    if (next < batch.size()) {
        // The child ended while it ran batch[next].
        reports[next] = report_of_wait_status(status, timeoutSeconds);
        return next + 1;
    }
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && next > from) {
        RunReport r = report_of_wait_status(status, timeoutSeconds);
        reports[next - 1] = {Outcome::Failure, "batch child ended badly after its last input: " + r.what};
    }
    return next;
}

void usage() {
    std::fprintf(stderr,
                 "Usage: fuzz_readers TARGET [--runs N] [--seed S] [--timeout SECONDS] [--max-len BYTES]\n"
                 "                    [--crash-dir DIR] [--source-dir DIR] [--batch N] [--mem-limit MB]\n"
                 "       fuzz_readers TARGET --replay FILE   (one input, in this process)\n\tTARGET:");
    for (const Target& t : targets()) std::fprintf(stderr, " %s", t.name);
    std::fprintf(stderr, "\n");
}

}  // namespace

void check_failed(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(nullptr);
    _exit(kCheckExit);
}

int main_driver(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const Target* target = nullptr;
    for (const Target& t : targets())
        if (std::strcmp(t.name, argv[1]) == 0) target = &t;
    if (!target) {
        usage();
        return 2;
    }
    long long runs = 1000;
    std::uint64_t seed = 1;
    int timeoutSeconds = 20;
    std::size_t maxLen = 1u << 16;
    std::string crashDir = "fuzz-failures";
    std::string sourceDir = KELVO_SOURCE_DIR;
    std::string replay;
    long long batchSize = 1000;
    long long memLimitMb = 1024;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        const char* val = argv[i + 1];
        if (opt == "--runs") runs = std::atoll(val);
        else if (opt == "--seed") seed = std::strtoull(val, nullptr, 10);
        else if (opt == "--timeout") timeoutSeconds = std::atoi(val);
        else if (opt == "--max-len") maxLen = static_cast<std::size_t>(std::atoll(val));
        else if (opt == "--crash-dir") crashDir = val;
        else if (opt == "--source-dir") sourceDir = val;
        else if (opt == "--replay") replay = val;
        else if (opt == "--batch") batchSize = std::atoll(val);
        else if (opt == "--mem-limit") memLimitMb = std::atoll(val);
        else {
            usage();
            return 2;
        }
    }
    if (!replay.empty()) {
        // One input run in this process, for a debugger.
        std::string input = read_whole(replay);
        char dir[] = "/tmp/kelvo_fuzz_XXXXXX";
        if (!mkdtemp(dir) || !write_whole(std::string(dir) + "/" + target->inputName, input) || ::chdir(dir) != 0) {
            std::perror("replay");
            return 1;
        }
        target->run(target->inputName);
        std::printf("fuzz %s: %s ended normally\n", target->name, replay.c_str());
        return 0;
    }
    if (__sanitizer_set_death_callback && !std::getenv("KELVO_FUZZ_CHILD_EXITCODE")) {
        // The sanitizer runtimes read their exit status at start-up, each its
        // own: start again with a status of our own for every report.
        for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            const char* old = std::getenv(var);
            std::string v = std::string(old ? old : "") + (old && *old ? ":" : "") + "exitcode=" +
                            std::to_string(kSanitizerExit);
            setenv(var, v.c_str(), 1);
        }
        setenv("KELVO_FUZZ_CHILD_EXITCODE", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_sanitizer_death);
    // A sanitizer reserves its shadow memory at start-up: no limit there.
    if (!__sanitizer_set_death_callback) g_child_address_space = memLimitMb * (1ll << 20);

    std::vector<std::string> seeds = load_seeds(*target, sourceDir, maxLen);
    if (seeds.empty() && !target->seedPaths.empty()) {
        std::fprintf(stderr, "fuzz %s: no seed found under %s\n", target->name, sourceDir.c_str());
        return 1;
    }
    if (seeds.empty()) seeds.push_back(std::string());

    char tmpl[] = "/tmp/kelvo_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = tmpl;
    const std::string inputPath = work + "/" + target->inputName;

    Rng rng{seed};
    long long clean = 0, fatal = 0, failures = 0, fatalLeaks = 0, children = 0;
    auto start = std::chrono::steady_clock::now();
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);
    const long long perChild = batchSize > 0 ? batchSize : 1;
    std::vector<std::string> batch;
    std::vector<RunReport> reports;
    for (long long n0 = 0; n0 < runs && !g_stop && failures < 10; n0 += perChild) {
        // The seeds as they are first, then mutations of them.
        batch.clear();
        for (long long n = n0; n < runs && n < n0 + perChild; ++n) {
            std::string input;
            if (n < static_cast<long long>(seeds.size())) {
                input = seeds[static_cast<std::size_t>(n)];
            } else {
                input = seeds[rng.below(seeds.size())];
                for (std::size_t k = 1 + rng.below(4); k > 0; --k) mutate_once(input, *target, seeds, rng);
                if (input.size() > maxLen) input.resize(maxLen);
            }
            batch.push_back(std::move(input));
        }
        reports.assign(batch.size(), RunReport{Outcome::Clean, ""});
        std::size_t done = 0;
        while (done < batch.size() && !g_stop) {
            if (batchSize > 0) {
                done = run_batch_child(*target, work, timeoutSeconds, batch, done, reports, &children);
            } else {
                if (!write_whole(inputPath, batch[done])) {
                    reports[done] = {Outcome::Failure, "cannot write " + inputPath};
                } else {
                    ++children;
                    reports[done] = run_alone(*target, work, timeoutSeconds);
                }
                ++done;
            }
        }
        for (std::size_t i = 0; i < done; ++i) {
            const long long n = n0 + static_cast<long long>(i);
            RunReport& r = reports[i];
            if (r.outcome == Outcome::Clean) {
                ++clean;
                continue;
            }
            if (r.outcome == Outcome::FatalExit) {
                ++fatal;
                if (r.leakAfterFatal && ++fatalLeaks <= 3) {
                    ::mkdir(crashDir.c_str(), 0755);
                    std::string keep = crashDir + "/" + target->name + "-leak-after-fatal-" +
                                       std::to_string(seed) + "-" + std::to_string(n);
                    write_whole(keep, batch[i]);
                    std::printf("fuzz %s: input %lld: a leak after a fatal exit (input kept as %s)\n",
                                target->name, n, keep.c_str());
                }
                continue;
            }
            ++failures;
            ::mkdir(crashDir.c_str(), 0755);
            std::string keep = crashDir + "/" + target->name + "-" + std::to_string(seed) + "-" + std::to_string(n);
            write_whole(keep, batch[i]);
            std::string what = r.what;
            if (batchSize > 0 && write_whole(inputPath, batch[i])) {
                // Alone, in a child that ends as the program does.
                RunReport alone = run_alone(*target, work, timeoutSeconds);
                if (alone.outcome != Outcome::Failure)
                    what += " (only after earlier inputs in the same process; alone it ends " +
                            std::string(alone.outcome == Outcome::Clean ? "normally" : "by a fatal exit") + ")";
                else
                    what = alone.what;
            }
            std::string output = read_whole(work + "/output.txt");
            if (output.size() > 4000) output = output.substr(0, 4000) + "\n...";
            std::printf("fuzz %s: input %lld: %s (input kept as %s)\n%s\n", target->name, n, what.c_str(),
                        keep.c_str(), output.c_str());
            if (failures >= 10) break;
        }
        // Between batches only the captured output stays.
        clear_work_files(work);
        long long total = clean + fatal + failures;
        if (total / 100000 != (total - static_cast<long long>(done)) / 100000) {
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("fuzz %s: %lld inputs, %.0f s\n", target->name, total, secs);
            std::fflush(stdout);
        }
    }
    remove_tree(work);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz %s: %lld inputs (%zu seeds), %lld ended normally, %lld by a fatal exit, %lld failed, %.1f s, "
                "%lld processes, %lld leaks after a fatal exit\n",
                target->name, clean + fatal + failures, seeds.size(), clean, fatal, failures, secs, children,
                fatalLeaks);
    return failures == 0 ? 0 : 1;
}

}  // namespace fuzz
