-- The bow's kill cam: a kill shot shows the hero shooting from the level's hero node, then
-- the arrow in slow motion, and the target from a few metres short of it.
PROJECTILE_KILL_CAM = {
    weapon_types = { "bow" },
    projectile_types = { "arrow", "arrow_explosive" },
    object_types = { "enemy" },
    tharrow_spawn_box = "hero_spawn",
    tharrow_path = "data/mechanics/kill_cam/hero.3dn",
    side_cam_name = "side_cam",
    first_interpolation_length = 0.5,
    tharrow_animation = "shoot",
    tharrow_animation_length = 1,
    arrow_box_name = "arrow_box",
    second_interpolation_length = 0.5,
    first_slow_motion = 0.2,
    second_slow_motion = 0.1,
    camera_stop_distance = 3,
    following_target_length = 1.5,
    layers = {
        [{ "level05" }] = { "body", "bow" },
    },
    projectile_layers = {
        arrow = "quiver",
        arrow_explosive = "quiver",
    },
}
