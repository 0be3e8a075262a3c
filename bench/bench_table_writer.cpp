// The result file's table writer on a CONSTRAINTS-like table: 100,000 rows of
// eight cells (ordinal, name, bounds, decorations), filled and printed to
// /dev/null. Fill and print are timed separately; both should grow linearly
// with the rows (compare the 10,000-row case).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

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

void fill(TableWriter& t, int rows) {
    std::string name;
    for (int j = 0; j < rows; ++j) {
        name = "tarnel2.tvk:33[c" + std::to_string(j % 360) + ",d" + std::to_string(j / 360) + "]";
        t.setCell(j, "_1", "C#");
        t.setCellInt(j, "_2", "%d", j + 1);
        t.setCell(j, "CONSTRAINT/OBJECTIVE TYPE", name);
        t.setCell(j, "_op2", "==");
        t.setCellDouble(j, "_ub", "%g", 1.0);
        t.setCellDouble(j, "DUAL/WGT", "%g", -1.0);
    }
}

void BM_TableWriterFill(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TableWriter t;
        defineColumns(t);
        fill(t, rows);
        benchmark::DoNotOptimize(t.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_TableWriterPrint(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    TableWriter t;
    defineColumns(t);
    fill(t, rows);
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
