-- Score and health: the pad's rumble for a hit (the weakest damage MIN_VIB_DMG and below
-- gives the MIN_ power and time, MAX_VIB_DMG and above the MAX_ ones), the red hit look's fade,
-- how long a raised score multiplier holds and how it falls back, and what a kill earns.
HP = {
    MAX_DMG_VIB_POWER = 1,
    MAX_DMG_VIB_TIME = 0.600000024,
    MAX_VIB_DMG = 50,
    MIN_DMG_VIB_POWER = 0.300000012,
    MIN_DMG_VIB_TIME = 0.200000003,
    MIN_VIB_DMG = 5,
    ON_HIT_BACK_TIME = 0.5,
    onDamageEffecTime = 0.5,
}

SCORE_MULTIPLIER = {
    time_of_active_mul = 3,
    decrease_time_step = 1,
    mul_decrease_in_step = 0.5,
}

POINTS = {
    KILL = 100,
}
