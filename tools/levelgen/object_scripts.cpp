// The crate's animation list, beside the demo crate's model (data/models/crate.3dn) and the crate
// type's (data/assets/crate/crate.3dn). The object scripts themselves are written by hand under
// data/assets and data/ai.
#include "tools/levelgen/object_scripts.h"

#include "tools/levelgen/output_files.h"

// The crate's animations (the model has no motion of its own: they only pace its script).
const char* crateAnimationList() { return "#(\"idle\",0.00.00,0.01.00)\r\n#(\"sway\",0.00.00,0.01.15)\r\n"; }

bool writeObjectScripts(const std::filesystem::path& data)
{
    return writeText(data / "models" / "crate.3dnss", crateAnimationList());
}
