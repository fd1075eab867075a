// The menu the game's level code talks to: the front end's menu manager when the program made
// one, else null (the level then sends nothing).
#pragma once

class MenuManager;

MenuManager* gameMenu();
