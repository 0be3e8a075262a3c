/*
 * Picks the live indicator's item, else one shared static fallback.
 */
#include "runtime/expansion_item.h"

#include "runtime/progress.h"

ExpansionItem& expansion_item() {
    if (ProgressIndicator* p = progress_indicator()) return p->item;
    static ExpansionItem idle;
    return idle;
}
