/*
 * Loads a Value from an expression: as text when it has text arguments, as a number otherwise.
 */
#include "expr/pg.h"
#include "runtime/value.h"

void Value::readFrom(PGExpr* expr) {
    if (expr->countTextArgs() > 0) {
        char buf[101];
        buf[0] = '\0';
        const char* text = expr->getValueText(static_cast<int>(sizeof buf), buf);
        setText(text ? text : buf);
        return;
    }
    setNumber(expr->getValue());
}
