// The input source shared by the data scanner and the table scanner: one
// installed text in memory, its read position and the line counter.
//
// Texts are kept as UTF-8. A text that is valid UTF-8 is installed as it
// is; a text that is valid Shift_JIS is turned into EUC-JP and then into
// UTF-8; a text valid as neither ends the run with an error naming its
// source, line and byte offset.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Makes `text` (len bytes; NULs are ordinary bytes) the input, converted as
// above; reading starts at its first byte and the line counter at 1.
// `source` names the text in the error (a file name, "-data", ...).
void install_data_text(const char* text, std::size_t len, const char* source = nullptr);
void install_data_text(const char* text, const char* source = nullptr);
// Reads the open file to its end in one read sized from the file (chunks
// for pipes and terminals) and installs what it read.
// A line longer than kDataLineLimit bytes (an input without line ends, such
// as a device) or an input longer than kDataFileLimit bytes (an endless
// stream) ends the run with its place.
void load_data_file_text(FILE* in, const char* source = nullptr);
constexpr std::size_t kDataLineLimit = std::size_t(64) << 20;
// The most of one input read (data file, CSV file, standard input); more
// ends the run with its place.
constexpr std::size_t kDataFileLimit = std::size_t(64) << 20;

// Ends the run with message 377: "SOURCE:LINE: reason" ("data text" when the
// input has no name).
[[noreturn]] void data_input_fault(const std::string& source, int line, const std::string& reason);
// Frees the installed text; the input is then empty.
void release_data_text();
// Frees the text once it has been read to its end; the source name and the
// line counter keep what they had.
void release_consumed_data_text();

// The next byte of the input, or -1 after its last byte.
int read_data_char();

// Direct view of the installed input for the scanners.
const unsigned char* data_input_bytes();
std::size_t data_input_length();
std::size_t& data_input_position();

// The line counter: 1 for a newly installed input, one more per line feed read.
int data_line_number();
void add_data_lines(int n);
// What the installed text was named when installed ("" when unnamed).
const std::string& data_input_source();
// The input from the read position to the end of its line (no line end).
std::string rest_of_input_line();

// Shift_JIS to EUC-JP: ASCII is copied, half-width katakana become 0x8E and
// the byte, a double-byte character maps row and cell arithmetically. A
// byte (or pair) that is no Shift_JIS character becomes one 0xFF byte.
std::string sjis_to_euc_text(const char* s, std::size_t len);
// The inverse: EUC-JP to Shift_JIS (0x8E and a byte give that byte alone);
// bytes that are no EUC-JP character are copied.
std::string euc_to_sjis_text(const char* s, std::size_t len);
// EUC-JP to UTF-8 through iconv; a sequence iconv cannot convert becomes one
// 0xFF byte.
std::string euc_to_utf8_text(const char* s, std::size_t len);
// True when s[0..len) is well-formed UTF-8.
bool is_valid_utf8(const char* s, std::size_t len);
// The length of the well-formed UTF-8 sequence of two bytes or more at
// s[i..len), 0 when there is none.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t i, std::size_t len);
// A text as the readers install it: unchanged when it is valid UTF-8, else
// converted from Shift_JIS when it is valid Shift_JIS; otherwise false with
// the offset of the first byte that is neither.
bool decode_data_text(const char* s, std::size_t len, std::string* out, std::size_t* badOffset);
// The same, where invalid bytes become 0xFF instead of an error.
std::string data_text_to_utf8(const char* s, std::size_t len);
