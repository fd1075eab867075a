-- The players' avatar: the sound of their death, how long the weapon in hand takes to go
-- down before a grenade throw, and the surfaces near enough to block a shot.
SOUNDS = {
    death_sound = "avatar/death.wav",
}
GRENADES = {
    before_throw_weapon_down_time = 0.3,
}
SHOOTING_BLOCKING = {
    ray_range = 1,
    materials = { "crate", "metal" },
}
