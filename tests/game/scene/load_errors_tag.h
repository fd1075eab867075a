// The print tag "load_errors" on for the life of the object; the tags are cleared afterwards
// (the tests start with none on).
#pragma once

#include "engine/core/scripting/print_tags.h"

namespace scene_test {

struct LoadErrorsTag {
    LoadErrorsTag() { Ozra::enablePrintfTag("load_errors"); }
    ~LoadErrorsTag() { Ozra::clearPrintfTagsForTests(); }
    LoadErrorsTag(const LoadErrorsTag&) = delete;
    LoadErrorsTag& operator=(const LoadErrorsTag&) = delete;
};

}  // namespace scene_test
