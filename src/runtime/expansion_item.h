// The objective or constraint being expanded, as the error-location line of
// the messages reads it. It is part of the progress indicator, which
// report_expansion_progress fills.
#pragma once

struct ExpansionItem {
    int itemCount = 0;
    int currentItem = -1;  // 0-based; -1 when no item is being expanded
    const char* itemName = nullptr;
    int itemLine = -1;  // model-file line; negative when there is none
    int itemIsObjective = 0;
    const char* itemFile = nullptr;
};

// The progress indicator's item; while there is no indicator (outside a
// start-up) an idle item of its own, with no item current.
ExpansionItem& expansion_item();
