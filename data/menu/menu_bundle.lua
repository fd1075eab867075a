-- Content of data/menu.blb: menu screens and their scripts.
BUNDLE_MENU = { name = "menu" }
