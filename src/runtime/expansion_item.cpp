#include "runtime/expansion_item.h"

ExpansionItem& expansion_item() {
    static ExpansionItem item;
    return item;
}
