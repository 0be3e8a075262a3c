// The result file's table writer on a CONSTRAINTS-like table: 100,000 rows of
// eight cells (ordinal, name, bounds, decorations), filled and printed to
// /dev/null. Fill and print are timed separately; both should grow linearly
// with the rows (compare the 10,000-row case). The fill names its columns by
// number, as the result tables do; the names are made before the timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/table_writer.h"

namespace {

void defineColumns(TableWriter& t) {
    t.defineColumn("_1", "asis", "max");
    t.defineColumn("_2", "right", "max");
    t.defineColumn("_lb", "right", "max");
    t.defineColumn("_op1", "center", "max");
    t.defineColumn("CONSTRAINT/OBJECTIVE TYPE", "center", "freq");
    t.defineColumn("_op2", "center", "max");
    t.defineColumn("_ub", "left", "max");
    t.defineColumn("DUAL/WGT", "right", "max");
    t.setDecoration("_lb", "[", "left");
    t.setDecoration("_ub", "]", "right");
}

std::vector<std::string> rowNames(int rows) {
    std::vector<std::string> names(static_cast<size_t>(rows));
    for (int j = 0; j < rows; ++j)
        names[static_cast<size_t>(j)] =
            "tarnel2.tvk:33[c" + std::to_string(j % 360) + ",d" + std::to_string(j / 360) + "]";
    return names;
}

void fill(TableWriter& t, const std::vector<std::string>& names) {
    const int ordinal = t.columnNumber("_1");
    const int number = t.columnNumber("_2");
    const int name = t.columnNumber("CONSTRAINT/OBJECTIVE TYPE");
    const int op2 = t.columnNumber("_op2");
    const int ub = t.columnNumber("_ub");
    const int dual = t.columnNumber("DUAL/WGT");
    const int rows = static_cast<int>(names.size());
    for (int j = 0; j < rows; ++j) {
        t.setCell(j, ordinal, "C#");
        t.setCellInt(j, number, "%d", j + 1);
        t.setCell(j, name, names[static_cast<size_t>(j)]);
        t.setCell(j, op2, "==");
        t.setCellDouble(j, ub, "%g", 1.0);
        t.setCellDouble(j, dual, "%g", -1.0);
    }
}

void BM_TableWriterFill(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::vector<std::string> names = rowNames(rows);
    for (auto _ : state) {
        TableWriter t;
        defineColumns(t);
        fill(t, names);
        benchmark::DoNotOptimize(t.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_TableWriterPrint(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    TableWriter t;
    defineColumns(t);
    fill(t, rowNames(rows));
    FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) t.print(sink, false);
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(BM_TableWriterFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableWriterPrint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
