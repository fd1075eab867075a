#include "tools/writers/enemy_content_writer.h"

namespace ozra_writers {

std::vector<std::pair<std::string, std::vector<uint8_t>>> enemyContentFiles() { return {}; }

}  // namespace ozra_writers
