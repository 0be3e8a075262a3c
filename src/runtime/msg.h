// Numbered user messages, the diagnostic stream and the single fatal exit.
#pragma once

// The global diagnostic stream on standard output. Nothing written here
// reaches the message buffer.
class MsgStreamType {
public:
    MsgStreamType& operator<<(const char* s);
    MsgStreamType& operator<<(char c);
    MsgStreamType& operator<<(int v);
    MsgStreamType& operator<<(unsigned int v);
    MsgStreamType& operator<<(long v);
    MsgStreamType& operator<<(unsigned long v);
    MsgStreamType& operator<<(double v);
};
extern MsgStreamType MsgStream;

// Output of the numbered messages: every piece goes to standard output
// (flushed at once) and is appended to the message buffer, which therefore
// holds the text of the latest message.
class MsgOutType {
public:
    MsgOutType& operator<<(const char* s);
    MsgOutType& operator<<(int v);
    MsgOutType& operator<<(double v);
};
extern MsgOutType MsgOut;

// Capacity of the message buffer in bytes, without the terminating NUL.
// Longer messages keep their first bytes, cut at a UTF-8 character boundary.
constexpr int kMessageBufferCapacity = 1023;

// Starts a fresh buffered text (write position 0).
void msgout_rewind();
// Ends the buffered text and rewinds; the text stays readable until the
// next message writes over it.
void msgout_finish();
// Rewinds the buffer and then inserts "\n".
void msgout_newline();
// The buffered text as left by the last msgout_finish.
const char* message_buffer_text();

// The catalogue in effect. Japanese at start; nothing in the program changes
// it, tests switch to English.
enum class MessageLanguage { Japanese, English };
void set_message_language(MessageLanguage lang);
MessageLanguage message_language();

// The detail switch the catalogue returns for numbers with a text.
int message_detail_switch();
void set_message_detail_switch(int value);

// Issues numbered message `no` from the catalogue in effect. Returns 1 for a
// number without text and for the internal-error messages, otherwise the
// detail switch; a non-zero result asks the caller for its own detail line.
int message(int no, const void* a1, const void* a2, const void* a3, const int* n);
int message1(int no);
int message2(int no, const void* a1);
int message3(int no, const void* a1, const void* a2);
int message4(int no, const void* a1, const void* a2, const void* a3);
// The Japanese catalogue, whatever the language setting.
int message_ja(int no, const void* a1, const void* a2, const void* a3, const int* n);
// The English catalogue, whatever the language setting.
int message_en(int no, const void* a1, const void* a2, const void* a3, const int* n);
// True when `no` has a text in the catalogue of `lang`.
bool message_has_text(MessageLanguage lang, int no);

// The error-location line: the item being expanded, or the model file and
// line of the statement being executed; nothing when there is neither.
void print_error_location();
// The tag "<<TALVIK n>> ", or "<<DFO n-1000>> " from 1000 on.
void print_message_prefix(int no);
// The context line of a failing numerical evaluation.
void print_error_context();

// Where the context line takes its text from. Each source is registered by
// the folder that owns it; a source returns true and fills `text` when it
// has something to say (and then marks it as used where that applies).
struct ErrorContextSources {
    // The recorded evaluation-error location text of the derivative engine.
    bool (*take_evaluation_error_text)(const char** text) = nullptr;
    // The name of a declared expression being refreshed as the initial
    // value of a variable; the source clears that record.
    bool (*take_initial_value_name)(const char** text) = nullptr;
    // The display text of the node being expanded.
    bool (*current_expansion_text)(const char** text) = nullptr;
};
void set_error_context_sources(const ErrorContextSources& sources);
// The sources in effect, so that an owner can fill its slot alone.
const ErrorContextSources& error_context_sources();

// Printers for the model objects some messages show on MsgStream (sets,
// elements, conditions) and the dimension of an index area. Registered by
// the folders that own those classes.
struct MessageObjectPrinters {
    void (*describe_set)(const void* set, bool full) = nullptr;
    void (*print_element)(const void* element) = nullptr;
    void (*print_condition)(const void* condition) = nullptr;
    int (*index_area_dimension)(const void* area) = nullptr;
};
void set_message_object_printers(const MessageObjectPrinters& printers);

// Ends the run: runs the registered reset hooks, flushes, reports the latest
// message to the front-end listener, sends "Finish" and exits with status 1.
[[noreturn]] void fatal_exit();
