// The two scanners over the shared input source (io/data_input.h): the
// data scanner of data files and "-data" texts, and the record scanner of
// CSV tables.
#pragma once
#include <string>

// Token codes of the data scanner.
enum DataToken {
    DT_END = 0,       // end of input
    DT_SEMICOLON = 1, // ";"
    DT_LBRACKET = 2,  // "["
    DT_RBRACKET = 3,  // "]"
    DT_EQUAL = 5,     // "="
    DT_VALUE = 6,     // a word or a quoted text
    DT_RANGE = 7,     // ".." or "..."
    DT_LANGLE = 8,    // "<"
    DT_RANGLE = 9,    // ">"
    DT_STAR = 10,     // "*"
    DT_OTHER = 11,    // any other single byte
    DT_LBRACE = 12,   // "{"
    DT_RBRACE = 13    // "}"
};

// The next token of the installed input. For DT_VALUE the current value
// text is set; it stays until the next value token.
int data_lex();
// The current value text (UTF-8; a quoted text without its quotes).
const char* data_lex_text();
// Its length in bytes.
std::size_t data_lex_text_length();
// True when the current value came from a quoted text.
bool data_lex_text_quoted();

// Token codes of the record scanner.
enum CsvToken { CT_END = 0, CT_FIELD = 257, CT_COMMA = 258, CT_OTHER = 259 };

// The next token of a CSV record: CT_END for a line feed and at the end of
// the input (which also sets the end-of-input flag); CT_FIELD with its
// text (quotes dropped, outer blanks trimmed) in `text`.
int csv_lex(std::string& text);
// The text of the last CT_OTHER token.
const std::string& csv_other_text();
void csv_other_text_clear();
// The end-of-input flag of the record scanner.
bool& csv_end_of_input();

// Longest token either scanner holds is kScannerTokenLimit - 1 bytes; a
// longer one ends the run with its place (message 377, status 1).
constexpr std::size_t kScannerTokenLimit = 16383;
// Longest name or text value either scanner passes on (the runtime keeps
// texts to this length); a longer one ends the run with its place.
constexpr std::size_t kDataTextLimit = 99;
