/*
 * Holds process-wide parameter state and moves it between its stores. Numeric defaults go into
 * intary and dblary, and set_global_settings picks the optimiser's values from the arrays it is
 * given. Character values travel from name_buffer through a chrary cell to the progress text, so
 * set_name_buffer has to run before store_chr_param. Separately, read_parameter_text places a
 * whole text that read_memory_line hands out record by record through a shared position.
 */
#include "kelvo/param_arrays.h"

#include "kelvo/progress_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

int intary[kIntaryLen];
double dblary[kDblaryLen];
float relary[kRelaryLen];
char chrary[kChraryCells][kChrCellLen];

double machine_precision;
double machine_tiny;
double machine_epsfs;

char name_buffer[kNameBufferLen];

GlobalOptSettings global_opt_settings;

namespace {

// The memory parameter text.
std::vector<int> g_text_cells;
std::size_t g_text_pos = 0;
bool g_text_placed = false;

bool g_chrary_blanked = false;

// Largest length <= max that does not end inside a UTF-8 sequence of s[0..n).
std::size_t char_boundary_cut(const char* s, std::size_t n, std::size_t max) {
    if (n <= max) return n;
    std::size_t cut = max;
    // A UTF-8 character has at most three continuation bytes, so three steps back reach its first
    // byte. With max 50 and a two-byte character at 49 and 50, cut moves to 49 and the whole
    // character is left out.
    for (int back = 0; back < 3 && cut > 0; ++back) {
        if ((static_cast<unsigned char>(s[cut]) & 0xC0) != 0x80) break;
        --cut;
    }
    if ((static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut = max;  // not UTF-8
    return cut;
}

void blank_cell(int k) { std::memset(chrary[k - 1], ' ', kChrCellLen); }

// The cells start blank; the default step leaves some of them alone.
void ensure_chrary_blank() {
    if (g_chrary_blanked) return;
    for (int k = 1; k <= kChraryCells; ++k) blank_cell(k);
    g_chrary_blanked = true;
}

}  // namespace

void set_machine_constants(const double* eps, const double* tiny, const double* epsfs) {
    machine_precision = *eps;
    machine_tiny = *tiny;
    machine_epsfs = *epsfs;
}

void set_parameter_defaults() {
    auto I = [](int k, int v) { intary[k - 1] = v; };
    auto D = [](int k, double v) { dblary[k - 1] = v; };
    I(1, 0); I(3, 1); I(4, 1); I(5, 20000); I(6, 20000); I(7, 20); I(8, 200000);
    I(10, 0); I(11, 10); I(12, 8); I(14, 0); I(16, 0); I(17, 1); I(18, 0); I(19, 1);
    I(20, 20); I(21, 2000000); I(22, 2000000); I(24, 0); I(25, 1); I(26, 0); I(27, 1);
    I(28, -10); I(29, -10); I(31, 0); I(32, 10); I(35, 1); I(36, 0); I(41, 1); I(42, 1);
    I(44, 0); I(46, 2); I(47, 0); I(51, 10000); I(52, 10000); I(53, 30000); I(54, 1000);
    I(55, 5000); I(56, 200000); I(57, 200000); I(58, -1); I(61, -10); I(62, 2); I(65, 10);
    I(66, 1); I(71, 48000); I(72, 48000); I(73, 0); I(89, -10);
    for (int k = 109; k <= 111; ++k) I(k, -10);
    for (int k = 113; k <= 117; ++k) I(k, -10);
    I(118, 0);

    D(5, -10.0); D(12, 1e-6); D(13, 1e-12); D(14, 1e-8); D(15, -10.0); D(17, -1.0);
    D(19, -10.0); D(21, 0.8); D(22, 0.9); D(23, -10.0); D(24, static_cast<double>(1e-4f));
    D(25, 3.0); D(28, 0.2); D(29, 2.5); D(33, 2.0); D(36, 1.2); D(39, 0.2); D(40, 1e-6);
    D(41, 1.0); D(43, 1e8); D(44, 0.0); D(45, 10.0);
    D(48, 100.0 * std::sqrt(2.220446049250313e-16));
    D(49, 0.1); D(51, 1.05); D(52, 1.5); D(53, 1.05); D(54, 1.2); D(55, 1.05); D(56, 1.5);
    D(57, 1.3); D(58, 0.1); D(59, 0.2); D(60, 1.05); D(61, 1.3); D(62, 0.2); D(63, 1e-16);
    for (int k : {111, 122, 123, 124, 125, 126}) D(k, -10.0);

    // Must come before cell 17 is filled: otherwise the first later store_chr_param or
    // get_chr_param would blank all cells and wipe it. Cells 2, 3, 4, 12, 13, 14 and 18 are not
    // blanked below, so they keep stored text from one solve to the next.
    ensure_chrary_blank();
    for (int k : {1, 5, 6, 7, 8, 9, 10, 11, 15, 16, 19, 20}) blank_cell(k);
    blank_cell(17);
    std::memcpy(chrary[16], "kelvo.sch", 9);
}

void set_name_buffer(const int* len, const char* text) {
    std::memset(name_buffer, ' ', kNameBufferLen);
    if (len == nullptr || *len <= 0 || text == nullptr) return;
    std::size_t n = strnlen(text, static_cast<std::size_t>(*len));
    n = char_boundary_cut(text, n, kNameBufferLen);
    std::memcpy(name_buffer, text, n);
}

void store_chr_param(const int* k) {
    if (k == nullptr || *k < 1 || *k > kChraryCells) return;
    ensure_chrary_blank();
    // The buffer is blank-padded, so the cut never needs to look past it.
    std::size_t n = char_boundary_cut(name_buffer, kNameBufferLen, kChrCellLen);
    blank_cell(*k);
    std::memcpy(chrary[*k - 1], name_buffer, n);
}

int get_chr_param(const int* k) {
    if (k == nullptr || *k < 1 || *k > kChraryCells) return 1;
    ensure_chrary_blank();
    // The cells have no terminator, so the full 50 is passed; set_progress_text drops the trailing
    // blanks, and an all-blank cell gives an empty text.
    int len = kChrCellLen;
    set_progress_text(&len, chrary[*k - 1]);
    return 0;
}

// Reads elements up to ia[116] and da[125]. The result is a snapshot: later changes to the arrays
// reach the settings only through another call.
void set_global_settings(const int* ia, const double* da) {
    auto I = [ia](int k) { return ia[k - 1]; };
    auto D = [da](int k) { return da[k - 1]; };
    GlobalOptSettings& s = global_opt_settings;
    s.glsmeth = I(109);
    s.glspsl = I(110);
    s.glsdmin = I(111);
    s.gftmod = I(113);
    s.gremake = I(114);
    s.gelmod = I(115);
    s.ghesmod = I(116);
    s.gsqrt = I(117);
    s.ipmdepth = I(89) == -1 ? -666 : I(89);
    s.gfttol = D(122);
    s.gradius = D(111);
    s.gdvcrit = D(124);
    s.glstmax = D(125);
    s.glsrmax = D(123);
    s.gls1rmax = D(126);
}

void read_parameter_text(const char* text) {
    if (text == nullptr) return;
    std::size_t n = std::strlen(text);
    g_text_cells.assign(n + 1, 0);
    // Through unsigned char, bytes from 128 up stay positive, which the lead-byte tests in
    // read_memory_line need.
    for (std::size_t i = 0; i < n; ++i) g_text_cells[i] = static_cast<unsigned char>(text[i]);
    g_text_pos = 0;
    g_text_placed = true;
}

bool parameter_text_placed() { return g_text_placed; }

void rewind_memory_text() { g_text_pos = 0; }

void reset_parameter_arrays() {
    std::memset(intary, 0, sizeof intary);
    std::memset(dblary, 0, sizeof dblary);
    std::memset(relary, 0, sizeof relary);
    // Without clearing the flag the next call would return at once and keep the old cells.
    g_chrary_blanked = false;
    ensure_chrary_blank();
    std::memset(name_buffer, ' ', sizeof name_buffer);
    g_text_cells.clear();
    g_text_pos = 0;
    g_text_placed = false;
    machine_precision = machine_tiny = machine_epsfs = 0.0;
    global_opt_settings = GlobalOptSettings{};
}

void read_memory_line(char* record, int* eof, int len) {
    if (len <= 0) {
        *eof = g_text_pos >= g_text_cells.size() ? 1 : 0;
        return;
    }
    std::memset(record, ' ', static_cast<std::size_t>(len));
    if (g_text_pos >= g_text_cells.size()) {
        *eof = 1;
        return;
    }
    *eof = 0;
    // For a text of ab, a newline and cd, the calls give ab, then cd, then the end. A line longer
    // than len - 1 bytes goes on in the next record.
    int count = 0;
    while (count < len - 1) {
        // The closing 0 cell stops both loops before the position can leave the vector; consuming
        // it makes the next call report the end.
        int c = g_text_cells[g_text_pos];
        if (c == '\n' || c == 0) {
            ++g_text_pos;
            break;
        }
        // Keep a multi-byte character whole: it moves to the next record.
        int seq = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // With len 6 and count 4, a two-byte character would need 6 of the 5 usable bytes, so it
        // waits. At count 0 it is split instead, so that the position still moves on.
        if (seq > 1 && count > 0 && count + seq > len - 1) break;
        for (int i = 0; i < seq && count < len - 1; ++i) {
            int b = g_text_cells[g_text_pos];
            if (b == '\n' || b == 0) break;
            record[count++] = static_cast<char>(b);
            ++g_text_pos;
        }
    }
}

