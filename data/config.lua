-- Start-up configuration of the program.
DATA_SCRIPTTESTER = {
    level_path = "data/levels/level01",
    mt_opty = false,
    -- true: the game starts on the main menu; false: the level at level_path alone.
    show_menu = false,
    show_cursor = true,
    -- The LS clock of the level's timeline at the right of the screen.
    show_ls_time = true,
    -- "load_errors": files that load with a fault the game carries on past (a sound cut short, ...).
    printf_tags = { "load_errors" },
    -- The weapons every player starts with where neither the front end nor the level names them.
    weapons = { "pistol" },
}

-- Particle effects per quality level: near the camera particles fade out from nearPlaneEnd to
-- nearPlaneStart (m), and every emission count is scaled by globalCountMultiplier.
DATA_PARTICLE = {
    SETTINGS_HIGH = { nearPlaneStart = 0.4, nearPlaneEnd = 1.0, globalCountMultiplier = 1.0 },
    SETTINGS_MEDIUM = { nearPlaneStart = 0.5, nearPlaneEnd = 1.2, globalCountMultiplier = 0.7 },
    SETTINGS_LOW = { nearPlaneStart = 0.6, nearPlaneEnd = 1.5, globalCountMultiplier = 0.4 },
}

-- Texture folder of each quality level.
TEXTURES_PATH = {
    SETTINGS_HIGH = "data/textures/",
    SETTINGS_MEDIUM = "data/textures_medium/",
    SETTINGS_LOW = "data/textures_low/",
}

-- Whether map lights cast shadows, per quality level.
LIGHT_SHADOWS = {
    SETTINGS_HIGH = true,
    SETTINGS_MEDIUM = true,
    SETTINGS_LOW = false,
}

-- The level's movies play at this share of the sound-effects volume.
TEMP_MOVIE_VOLUME_MULTIPLIER = 1

SOUND_ENGINE = {
    doppler_amount = 1.0,
}

-- Developer settings. steps: the developer end of the run (1/30 s steps each): on the level,
-- its level steps, on the main menu, the main loop's; then every running module finishes with
-- "exit" (innermost first), the level returns and the program shuts down in order (480: the
-- level's script past its view's rail to the overview at 8 s and its splash at 9 s, with the 2.5 s
-- the checkpoint takes back and the kill cam's 2 s). Unset, a recorded input (input =
-- "<file>", played a line a main-loop step, see README.md; a "blur" holds the level until a
-- "focus") ends the run at its last line, and without one the game runs until it is quit or its
-- window closed. map = true loads the demo level from its map, returns to the checkpoint saved at
-- step 45 at step 120 and, at 7.5 s of the script, holds the level for the kill cam's 60 steps on
-- the first walker. Also read, and unset here: screenshot = "<file.png>" writes the last frame at
-- the run's end; module = true runs the bring-up module on the demo scene in place of the level
-- (for steps steps, 90 when unset), with object_ids = true the object-ID frame instead of the
-- picture. effects: the render effects every frame runs, made by name in this order, each
-- parameter a name with up to four numbers.
BRINGUP = {
    steps = 480,
    map = true,
    -- A shot from the camera every 3 s at sp1's walker, or the scripted crate while no walker is
    -- there (off when unset).
    shots = true,
    -- Degrees per second the demo camera turns about the scene (0 keeps the model's camera).
    camera_turn = -3,
    effects = {
        { name = "Ambient", params = { {"color", 0.25, 0.25, 0.3}, {"vtx_amb_mul", 1} } },
        { name = "Fog", params = { {"color", 0.6, 0.7, 0.8}, {"distance.enabled", 1}, {"distance.near", 8},
                                   {"distance.far", 80}, {"distance.max_amount", 0.6}, {"volume.enabled", 1},
                                   {"volume.atmosphere_scale", 0.5}, {"volume.fog_density", 0.02},
                                   {"volume.density_offset", 0.01} } },
        { name = "SSAO", params = { {"power", 1}, {"scale", 1}, {"blend", 0.85}, {"quality", 4}, {"range", 100} } },
        { name = "Blur", params = { {"size", 0} } },
    },
}

-- Physics tuning (numbers; ragdollsAdditionalDamping a boolean).
PHYSICS_CUSTOMISATION = {
    linearDamping = 0.1,
    angularDamping = 0.2,
    linearSleepingTreshold = 0.8,
    angularSleepingTreshold = 1.0,
    ragdollsAdditionalDamping = true,
    additionalLinearDampingTreshold = 0.6,
    additionalAngularDampingTreshold = 0.6,
    additionalDampingFactor = 0.005,
}
