-- Content of data/menu.blb: menu screens and their scripts.
BUNDLE_MENU = { name = "menu" }

-- How the menu hands values to its scripts:
-- * a four-number value (an event's position, a colour) arrives as the table {x, y, z, w} read as
--   that constructor reads: keys 1 to 4, so a script reads p[1], p[2], p[3] and p[4], not p.x;
-- * a rectangle (a layer-tree node's _cpp_GetRect, and what _cpp_SetRect takes) is a table with the
--   fields x, y, width and height, in screen units (origin at the document's centre, one unit half
--   its height, y down).
