#include "tools/writers/micromove_content_writer.h"

namespace ozra_writers {

std::vector<std::pair<std::string, std::vector<uint8_t>>> microMoveContentFiles() { return {}; }

}  // namespace ozra_writers
