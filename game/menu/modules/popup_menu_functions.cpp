#include "game/menu/modules/popup_menu_functions.h"

MenuGameFunctions popupMenuFunctions() { return {}; }
