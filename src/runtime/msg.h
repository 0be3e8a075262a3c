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

// Issues numbered message `no` from the catalogue in effect.
int message(int no, const void* a1, const void* a2, const void* a3, const int* n);
int message1(int no);
int message2(int no, const void* a1);
int message3(int no, const void* a1, const void* a2);
int message4(int no, const void* a1, const void* a2, const void* a3);

// Ends the run: flushes, reports the latest message to the front-end
// listener, sends "Finish" and exits with status 1.
[[noreturn]] void fatal_exit();
