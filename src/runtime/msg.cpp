// Interim: the catalogue itself arrives with the message tables.
#include "runtime/msg.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

MsgStreamType MsgStream;

MsgStreamType& MsgStreamType::operator<<(const char* s) { std::cout << s; return *this; }
MsgStreamType& MsgStreamType::operator<<(char c) { std::cout << c; return *this; }
MsgStreamType& MsgStreamType::operator<<(int v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(unsigned int v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(long v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(unsigned long v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(double v) { std::cout << v; return *this; }

int message(int no, const void*, const void*, const void*, const int*) {
    std::cout << (no >= 1000 ? "<<DFO " : "<<TALVIK ") << (no >= 1000 ? no - 1000 : no) << ">> ";
    std::cout.flush();
    return 1;
}
int message1(int no) { return message(no, nullptr, nullptr, nullptr, nullptr); }
int message2(int no, const void* a1) { return message(no, a1, nullptr, nullptr, nullptr); }
int message3(int no, const void* a1, const void* a2) { return message(no, a1, a2, nullptr, nullptr); }
int message4(int no, const void* a1, const void* a2, const void* a3) {
    return message(no, a1, a2, a3, nullptr);
}

void fatal_exit() {
    std::cout.flush();
    std::fflush(stdout);
    std::exit(1);
}
