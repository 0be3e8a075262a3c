// Reads the constraint pattern of a gzipped netlib MPS file (ROWS and
// COLUMNS sections only) and forms the lower triangle of A·Aᵀ + I, the
// normal-equations matrix of an interior-point step with D = I. The files
// live in ../shared/bench/lp/netlib, outside the repository
// (KELVO_NETLIB_DIR overrides).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace netlib_graph {

// KELVO_NETLIB_DIR names another folder (e.g. for a checkout elsewhere).
inline std::string netlibDir() {
    const char* env = std::getenv("KELVO_NETLIB_DIR");
    if (env && *env) return env;
    return KELVO_SOURCE_DIR "/../shared/bench/lp/netlib";
}

struct LowerMatrix {
    int n = 0;
    std::vector<int> row, col;  // 1-based, row >= col
    std::vector<double> val;
};

// Columns of A as lists of row numbers (1-based); false when unreadable.
inline bool readColumns(const std::string& name, int& rows,
                        std::vector<std::vector<std::pair<int, double>>>& cols) {
    const std::string path = netlibDir() + "/" + name + ".mps.gz";
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    std::unordered_map<std::string, int> rowIndex;
    std::string objective;
    std::string section, lastCol;
    char buf[4096];
    rows = 0;
    while (gzgets(f, buf, sizeof buf)) {
        std::string line(buf);
        if (line.empty() || line[0] == '*') continue;
        if (line[0] != ' ') {
            std::istringstream hs(line);
            hs >> section;
            continue;
        }
        std::istringstream ls(line);
        if (section == "ROWS") {
            std::string type, rname;
            ls >> type >> rname;
            if (type == "N") {
                if (objective.empty()) objective = rname;
                continue;
            }
            rowIndex[rname] = ++rows;
        } else if (section == "COLUMNS") {
            std::string cname, r1, v1, r2, v2;
            ls >> cname >> r1 >> v1;
            if (r1 == "'MARKER'") continue;
            if (cname != lastCol) {
                cols.emplace_back();
                lastCol = cname;
            }
            ls >> r2 >> v2;
            for (auto [r, v] : {std::make_pair(r1, v1), std::make_pair(r2, v2)}) {
                if (r.empty()) continue;
                auto it = rowIndex.find(r);
                if (it != rowIndex.end()) cols.back().push_back({it->second, std::stod(v)});
            }
        }
    }
    gzclose(f);
    return rows > 0;
}

// Lower triangle of A·Aᵀ + I.
inline bool normalMatrix(const std::string& name, LowerMatrix& m) {
    int rows = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;
    if (!readColumns(name, rows, cols)) return false;
    std::map<std::pair<int, int>, double> acc;
    for (int i = 1; i <= rows; ++i) acc[{i, i}] = 1.0;
    for (const auto& c : cols)
        for (const auto& [ri, vi] : c)
            for (const auto& [rj, vj] : c)
                if (ri >= rj) acc[{ri, rj}] += vi * vj;
    m.n = rows;
    for (const auto& [key, v] : acc) {
        m.row.push_back(key.first);
        m.col.push_back(key.second);
        m.val.push_back(v);
    }
    return true;
}

}  // namespace netlib_graph
