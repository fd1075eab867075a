-- The HUD: the spread of the rain drops' sizes and how fast an enemy's HP bar moves.
RAIN = {
    rand_size = 0.200000003,
}

HP_BARS = {
    animation_speed = 0.400000006,
}
