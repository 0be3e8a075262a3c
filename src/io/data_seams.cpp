#include "io/data_seams.h"

#include "runtime/frontend.h"

namespace {

void no_reading(const char*) {}
void no_item(int, const ValueStream*, const ConstElemNode*, int) {}
void no_reset() {}
void no_poll(const char*, const char*, const char*) {}

const DataReaderSeams kDefaults{no_reading, no_item, no_reset, data_send_status_title, no_poll};
DataReaderSeams g_seams = kDefaults;

}  // namespace

void data_send_status_title(const char* title) {
    send_status_record(StatusRecord{{"ステータス", title ? title : ""}});
}

DataReaderSeams& data_reader_seams() { return g_seams; }
void reset_data_reader_seams() { g_seams = kDefaults; }
