// The objective or constraint being expanded, as the error-location line of
// the messages reads it. The progress indicator fills it during expansion.
#pragma once

struct ExpansionItem {
    int itemCount = 0;
    int currentItem = -1;  // 0-based; -1 when no item is being expanded
    const char* itemName = nullptr;
    int itemLine = -1;  // model-file line; negative when there is none
    int itemIsObjective = 0;
    const char* itemFile = nullptr;
};

ExpansionItem& expansion_item();
