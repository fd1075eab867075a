-- What every weapon shares: the action each mechanic family listens to, the weapon's bob
-- and footsteps, and the sounds of the active reload and of an empty clip.
INPUT_MODE = {
    MECHANICS = {
        STD_SHOOTING_MECHANIC = "fire",
        STD_MINIGUN_SHOOTING_MECHANIC = "fire",
        STD_PROJECTILE_SHOOTING_MECHANIC = "alternative_fire",
        STD_RELOAD_MECHANIC = "reload",
        STD_SHOTGUN_RELOAD_MECHANIC = "reload",
        STD_BOW_MECHANIC = "fire",
        STD_HEAT_MECHANIC = "fire",
        STD_THROW_MECHANIC = "grenade",
        TANK_MOVE_AND_SHOOT_MECHANIC = "fire",
    },
}
WAVE_DATA = {
    WavesPerMeter = 0.5,
    WaveHight = 0.02,
    BetweenStepSoundTime = 0.5,
}
ACTIVE_RELOAD_DATA = {
    sound_fail = "weapons/reload_fail.wav",
    sound_ok = "weapons/reload_ok.wav",
    sound_perfect = "weapons/reload_perfect.wav",
    volume = 0.8,
}
SHOOT_SOUND = {
    empty_magazine_sound = "weapons/empty_magazine.wav",
}
