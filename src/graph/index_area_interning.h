// What the module's interning of index areas asks of them: a cheap
// signature and the module's entries for copying, comparing and freeing.
#pragma once

class IndexArea;
struct ModelSeams;

// A number equal for any two areas that isSame finds the same: it follows
// the structure that the member arcs' equality compares (definition
// numbers, operators, the domains of anonymous elements, constant values,
// the identity of named elements and sets) and the condition object. Nothing
// is evaluated or materialised.
unsigned long index_area_signature(const IndexArea* area);

// Binds the module's index-area entries to IndexArea.
void bind_index_area_model_seams(ModelSeams& s);
