-- The campaign's levels in play order.
select_level = {
  levels = {
    { name = "data/levels/level01" },
  },
}
