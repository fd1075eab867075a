/*
 * Hands out entries of a fixed table by address. A null name is the free mark, so add needs a
 * non-null name, and that string must outlive the entry because its pointer is stored.
 */
#include "engine/core/loop/stat_counter_table.h"

namespace Ozra {

StatCounterTable& StatCounterTable::instance()
{
    static StatCounterTable table;
    return table;
}

StatCounter* StatCounterTable::add(const char* name, uint8_t kind)
{
    for (StatCounter& e : entries_) {
        if (e.name) continue;
        e.name = name;
        e.kind = kind;
        return &e;
    }
    return nullptr;
}

void StatCounterTable::remove(StatCounter* handle)
{
    if (handle) handle->name = nullptr;
}

}  // namespace Ozra
