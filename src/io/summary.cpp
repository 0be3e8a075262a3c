/*
 * Builds the list of label and value pairs that summarises a solve, and prints result sections to
 * standard output. The items gather in one file-wide list, which the summary routine clears, fills
 * through the add functions and then passes on as a status record. How far it gets depends on the
 * result: a run without header data stops after the status and path items, and one without result
 * data stops after the problem description. Each of these exits sends the list and empties it, so
 * the list must be read before that or taken from the status record.
 */
#include "io/summary.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "io/result_file.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

StatusRecord g_list;

// Length of the UTF-8 character that starts with byte c (1 for a stray byte).
std::size_t utf8_char_length(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF7) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

void item(const char* label, const std::string& value) { add_summary_item(label, value.c_str()); }
void itemText(const char* label, const char* value) { add_summary_item(label, value); }
// Numbers are left-aligned and padded to 17 columns, so 42 is followed by 15 spaces.
void itemInt(const char* label, int v) { item(label, kelvo_format("%-17d", v)); }
void itemDouble(const char* label, double v) { item(label, kelvo_format("%-17.10g", v)); }
void itemSeconds(const char* label, double v) { item(label, kelvo_format("%-17.2f", v)); }

bool isOneOf(int code, std::initializer_list<int> codes) {
    for (int c : codes)
        if (code == c) return true;
    return false;
}

// Japanese name of a method; null outside the table.
const char* methodName(int algorithm, bool elastic) {
    switch (algorithm) {
    case 0: return "直線探索";
    case 1: return "信頼領域";
    case 2: return "BFGS直線探索";
    case 3: return elastic ? "単体法(IIS検出用)" : "単体法";
    case 4: return "高次内点法";
    case 5: return "有効制約法";
    case 6: return "省メモリBFGS直線探索";
    case 7: return "逐次二次計画法";
    case 8: return "信頼領域法+逐次二次計画法";
    case 9: return "WCSP";
    case 10: return "大域的最適化";
    case 11:
    case 12: return "RCPSP";
    case 13: return "直線探索内点法";
    case 14: return "信頼領域内点法";
    case 15: return "直線探索外点法";
    case 16: return "信頼領域外点法";
    case 18: return "線形半正定値計画専用内点法";
    case 19: return "凸半正定値計画専用内点法";
    case 20: return "半正定値計画専用内点法(BFGS)";
    case 21: return "半正定値計画専用信頼領域内点法";
    default: return nullptr;
    }
}

// The list is emptied as soon as the send call returns, so summary_list() is empty afterwards.
// shrink_to_fit asks for the memory back as well.
void handOver() {
    send_status_record(g_list);
    g_list.clear();
    g_list.shrink_to_fit();
}

}  // namespace

const StatusRecord& summary_list() { return g_list; }
void clear_summary_list() { g_list.clear(); }

void add_summary_item(const char* label, const char* value) {
    // Once the limit is reached further items are dropped silently, so the order of the calls
    // decides what survives.
    if (static_cast<int>(g_list.size()) >= kSummaryItemLimit) return;
    g_list.push_back({label ? label : "", value ? value : ""});
}

void add_message_item(const char* message) {
    if (static_cast<int>(g_list.size()) >= kSummaryItemLimit) return;
    const std::string text = message ? message : "";
    // The message is split after its last '>': that part becomes the label and the rest the value.
    // Without a '>' the whole message goes under a general label.
    const std::size_t gt = text.rfind('>');
    if (gt == std::string::npos) {
        add_summary_item("メッセージ", text.c_str());
        return;
    }
    std::size_t rest = gt + 1;
    // Skips the one separator character after '>', which may take several bytes: an ASCII blank is
    // 1 byte, a full-width blank (E3 80 80) is 3. So "<A 1> text" gives the label "<A 1>" and the
    // value "text".
    if (rest < text.size()) rest += utf8_char_length(static_cast<unsigned char>(text[rest]));
    // A character cut off at the end of the message could move past the end, where substr would
    // throw.
    if (rest > text.size()) rest = text.size();
    add_summary_item(text.substr(0, gt + 1).c_str(), text.substr(rest).c_str());
}

void add_path_summary_items() {
    if (!result_front_end_mode()) return;
    const ResultHooks& hooks = result_hooks();
    // An installed hook takes precedence over the built-in path; a null path is shown as the
    // current directory.
    const char* dir = hooks.result_path ? hooks.result_path() : result_path();
    add_summary_item("PATH", dir ? dir : ".");
    add_summary_item("PROBLEM_NAME(TITLE)", current_problem_name());
}

int print_result_header_to_stdout() {
    if (current_result) current_result->outputProblemSection(stdout);
    return 0;
}

int print_result_body_to_stdout() {
    if (current_result) current_result->outputStatusSection(stdout);
    return 0;
}

// Connects the solver's hook table to this code. Until it runs, the two slots keep what they held
// before.
void bind_summary_hooks() {
    SolveHooks& h = solve_hooks();
    h.output_summary = [](kelvoResult* r) {
        if (r) r->outputSummary();
    };
    h.print_result_body = [] { print_result_body_to_stdout(); };
}

void kelvoResult::outputSummary() {
    const int slot = 1;
    float seconds = 0.0f;
    // The elapsed time is read before anything else, and it is also stored in the result for the
    // last item.
    timer_elapsed(&slot, &seconds);
    elapsedtime = seconds;
    g_list.clear();

    const char* version = kelvo_version();
    // Drops the first six characters of the version text; a text of six or fewer gives an empty
    // value.
    itemText("バージョン", std::strlen(version) > 6 ? version + 6 : "");

    // An empty error message is what counts as a normal end, and many later items depend on it.
    // With a message but error code 0, the message itself becomes the status; with another code, a
    // general error status is followed by the split message.
    const bool normal = errorMessage.empty();
    if (normal) {
        itemText("ステータス", "最適化正常終了");
        if (terminateReason) itemText("終了理由", terminateReason);
    } else if (errorCode == 0) {
        itemText("ステータス", errorMessage.c_str());
    } else {
        itemText("ステータス", "最適化エラー発生");
        add_message_item(errorMessage.c_str());
    }
    add_path_summary_items();
    if (!headerSet) return handOver();

    const int method = algorithm_;
    const bool scheduling = method == 11 || method == 12;
    const bool elastic = result_elastic_mode();
    if (problemName) itemText("問題名", problemName->c_str());
    if (scheduling) {
        itemInt("作業の数", nActivity);
        itemInt("モードの数", nMode);
        itemInt("先行制約の数", nPrecedence);
        itemInt("直前先行制約の数", nImmediatePrecedence);
        itemInt("一般の制約の数", nGeneralConstraint);
        if (scheduleObjective == 0) itemText("目的", "最大完了時刻最小化");
        if (scheduleObjective == 1) itemText("目的", "納期遅れ最小化");
    } else {
        itemInt("変数の数", nVar);
        // nFnc counts more than the constraints shown: with nFnc 5 the item reads 4, or 3 when
        // dummyObjective is 1.
        itemInt("制約式の数", nFnc - dummyObjective - 1);
        if (nIntVar != 0) itemInt("整数変数の数", nIntVar);
        itemText("目的", minimize ? "最小化" : "最大化");
    }

    const char* name = methodName(method, elastic);
    if (!name) {
        std::fprintf(stderr, "outputScalars0: Impossible algorithm_ = %d\n", method);
        std::fflush(stderr);
        // This call must not return, because the next statement would build a string from a null
        // pointer.
        fatal_exit();
    }
    std::string algorithm = name;
    // At most one suffix is added, and the first match wins: crossover, then branch and bound,
    // then the quasi-Newton kind. Method 3 gets the branch-and-bound suffix only with integer
    // variables, method 10 in any case.
    if (crossover) {
        algorithm += nIntVar != 0 ? "+クロスオーバー+分枝限定法" : "+クロスオーバー";
    } else if ((isOneOf(method, {3, 5}) && nIntVar != 0) || method == 10) {
        algorithm += "+分枝限定法";
    } else if (quasiNewton == 1) {
        algorithm += "+BFGS";
    } else if (quasiNewton == 2) {
        algorithm += "+対角BFGS";
    } else if (quasiNewton == 3) {
        algorithm += "+L-BFGS";
    }
    item("アルゴリズム", algorithm);

    if (finiteDifferenceLevel == 2) itemText("有限差分の適用", "１階，２階微分");
    if (finiteDifferenceLevel == 1) itemText("有限差分の適用", "２階微分のみ");

    if (problemClass != 0) {
        const char* cls = problemClass == 1 ? "線形" : problemClass == 2 ? "２次" : "非線形";
        // All variables integer gives one word, only some another: class 1 with 4 integer
        // variables out of 10 reads "線形混合整数計画".
        const char* integrality = nIntVar == 0 ? "" : nIntVar == nVar ? "整数" : "混合整数";
        item("問題種別", kelvo_format("%s%s計画", cls, integrality));
    }
    if (scheduling) itemText("問題種別", "資源制約スケジューリング問題");
    if (!resultSet) return handOver();

    // In phase 3 the objective is shown only after a normal end. In other phases it is shown
    // whatever the status, except for methods 9, 11 and 12.
    if ((phase == 3 && normal) || (phase != 3 && !isOneOf(method, {9, 11, 12})))
        itemDouble("目的関数値", optimal);

    if (method == 9) {
        // A negative iteration count suppresses this block, as it does for the interior-point
        // items below; the scheduling branch prints its count regardless.
        if (iteration >= 0) {
            itemInt("WCSP反復", iteration);
            itemDouble("目的関数最良値", bestObjective);
            itemDouble("ハードペナルティ", hardPenalty);
            if (semiHardPenalty > 0.0) itemDouble("セミハードペナルティ", semiHardPenalty);
            itemDouble("ソフトペナルティ", softPenalty);
        }
    } else if (scheduling) {
        itemInt("RCPSP反復", iteration);
        // -1.0 marks a value that is not set, here and for the soft penalty.
        if (scheduleBest != -1.0) itemDouble("目的関数最良値", scheduleBest);
        if (method == 11 && softPenaltyCopy != -1.0) itemDouble("ソフトペナルティ", softPenaltyCopy);
    } else if (method != 10 && iteration >= 0) {
        itemInt("内点法反復", iteration);
        if (problemClass > 2) itemInt("関数評価回数", funcEvalCount);
        itemInt("行列分解回数", factorizationCount);
    }

    // A negative first count suppresses the simplex items. The number shown is the sum of both
    // counters, and a phase other than 1, 2 or 3 is worded as a finished search.
    if (pivotCountA >= 0) {
        const char* words;
        if (phase == 1)
            words = "フェーズＩ";
        else if (phase == 2)
            words = "フェーズＩＩ";
        else if (phase == 3)
            words = method == 10 ? "大域的最適解探索" : "整数解探索";
        else
            words = method == 10 ? "大域的最適解探索終了" : "整数解探索終了";
        itemText("単体法計算フェーズ", words);
        itemInt("単体法ピボット数", pivotCountA + pivotCountB);
        if (phase == 1 || phase == 2) itemDouble("制約違反ノルム", violationNorm);
        if (phase == 2) itemDouble("最適性評価値", optimalityMeasure);
    }

    // A partial-problem count of 0 or less means no branch-and-bound ran.
    const bool branched = partialProblemCount > 0;
    if (branched) {
        // For maximisation the two stored bounds trade places: bbUpper is shown as the lower bound
        // and bbLower as the upper. A bound above 1e49 is left out, and after a normal end neither
        // is shown.
        const double lower = minimize ? bbLower : bbUpper;
        const double upper = minimize ? bbUpper : bbLower;
        if (lower <= 1e49 && !normal) itemDouble("下界値", lower);
        if (upper <= 1e49 && !normal) itemDouble("上界値", upper);
        itemInt("部分問題数", partialProblemCount);
        if (!normal) itemInt("活性部分問題の数", activeProblemCount);
        itemInt("実行可能解の個数", feasibleSolutionCount);
        // Indices 0 and 2 form the first pair, 1 and 3 the one in brackets: 10, 20, 30, 40 prints
        // as "10/30(20/40)".
        item("メモリ利用状況(Mbyte)",
             kelvo_format("%d/%d(%d/%d)", memoryMb[0], memoryMb[2], memoryMb[1], memoryMb[3]));
    }

    // When these methods have branched, the gap takes the place of the optimality norm, and only
    // if it is positive and the run did not end normally. A branched run that ended normally
    // therefore shows neither. Method 3 without branching shows the norm.
    if ((isOneOf(method, {3, 5, 10}) || crossover) && branched) {
        if (gap > 0.0 && !normal) itemDouble("上界，下界ギャップ", gap);
    } else if (!isOneOf(method, {9, 11, 12})) {
        itemDouble("最適性ノルム", residual);
    }

    if (elastic) {
        const ResultHooks& hooks = result_hooks();
        int nIis = 0;
        // The hooks are optional: a missing one leaves its count at 0. Without any IIS rows, the
        // items give a reason for the failure instead, trying nonlinear rows first, then integer
        // variables, then numerical trouble.
        const int* iisRows = hooks.iis_row_flags ? hooks.iis_row_flags(&nIis) : nullptr;
        if (iisRows && nIis > 0) {
            int nIisVars = 0;
            if (hooks.iis_variable_flags) hooks.iis_variable_flags(&nIisVars);
            itemInt("IISの大きさ", nIis);
            itemInt("(IIS関連変数の数)", nIisVars);
            itemDouble("IISの制約違反量", iisInfeasibility);
        } else {
            int nNonlinear = 0;
            const int* nonlinear =
                hooks.iis_nonlinear_row_flags ? hooks.iis_nonlinear_row_flags(&nNonlinear) : nullptr;
            if (nonlinear && nNonlinear > 0) {
                itemText("IIS検出失敗理由", "非線形性");
                itemInt("(非線形制約の数)", nNonlinear);
            } else if (nIntVar != 0) {
                itemText("IIS検出失敗理由", "整数性");
            } else {
                itemText("IIS検出失敗理由", "数値的異常");
            }
        }
    }

    itemSeconds("経過時間(秒)", elapsedtime);
    handOver();
}
