/*
 * Counts columns before the text is written and breaks the line when the count would reach the
 * limit; log and marks share one counter.
 */
#include "kelvo/progress_marks.h"

#include <cstdio>

#include "runtime/run_info.h"

int progress_column = 0;

namespace {

int advance(int width, int limit) {
    progress_column += width;
    if (progress_column < limit) return 0;
    put_message(stdout, "\n");
    progress_column = 0;
    // Counts the indent: 0 + 7 is below 78, so this nested call cannot wrap again.
    itlog_advance(7);
    put_message(stdout, "       ");
    progress_column += width;
    return 1;
}

}  // namespace

int itlog_advance(int width) { return advance(width, 78); }

int progress_advance(int width) { return advance(width, 73); }

void progress_char(const int* kind, char ch) {
    if (*kind == 1) {
        progress_advance(8);
        put_message(stdout, "        ");
        return;
    }
    if (progress_advance(1)) {
        // The wrap counted indent and mark, 7 + 1; the extra blank makes 9.
        progress_advance(1);
        put_message(stdout, " ");
    }
    const char text[2] = {ch, '\0'};
    put_message(stdout, text);
    if (ch == 'B') put_message(stdout, "\n");
}
