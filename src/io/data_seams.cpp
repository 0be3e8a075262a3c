/*
 * Holds the one table of function pointers through which the data readers report progress, send
 * status titles and poll for an interrupt. Callers get the live table by reference and may
 * overwrite its entries; a reset copies the constant defaults back over all of them.
 */
#include "io/data_seams.h"

#include "io/value_stream.h"
#include "runtime/frontend.h"
#include "runtime/progress.h"
#include "runtime/run_control.h"

namespace {

// The progress indicator and the run control of the runtime.
void indicator_reading(const char* name) {
    if (ProgressIndicator* p = progress_indicator()) p->reportReading(name);
}
// Adapts describe_data_item to the callback that step takes; the cast relies on indicator_item
// passing a ConstElemNode.
void describe_item(const void*, const void* item, int kind, char* buf, int size) {
    describe_data_item(static_cast<const ConstElemNode*>(item), kind, size, buf);
}
void indicator_item(int count, const ValueStream* stream, const ConstElemNode* item, int kind) {
    if (ProgressIndicator* p = progress_indicator()) p->step(count, describe_item, stream, item, kind);
}
void indicator_reset() {
    if (ProgressIndicator* p = progress_indicator()) p->resetSchedule(0);
}

const DataReaderSeams kDefaults{indicator_reading, indicator_item, indicator_reset, data_send_status_title,
                                check_user_interrupt};
DataReaderSeams g_seams = kDefaults;

}  // namespace

void data_send_status_title(const char* title) {
    send_status_record(StatusRecord{{"ステータス", title ? title : ""}});
}

DataReaderSeams& data_reader_seams() { return g_seams; }
void reset_data_reader_seams() { g_seams = kDefaults; }
