// Names made of index elements: a row or element name with its tuple, and
// the generated name of a filter.
#pragma once

class ElemNode;
class ElemValue;

// name[c1,c2,...]: components as Value::toText writes them, each cut to 29
// bytes; a null name gives only the brackets, an empty name the empty text.
char* format_element_tuple(const char* name, int unused, const ElemValue& v, int size, char* buf);
// "Filter[ <a,b> = element]" with the element's text cut to 29 bytes.
char* format_filter_name(int a, int b, const ElemNode* elem, int size, char* buf);
