-- Start-up configuration of the program.
DATA_SCRIPTTESTER = {
    level_path = "data/levels/level01",
    mt_opty = false,
    -- true: the game starts at the splash and its main menu; false (or unset): the level at
    -- level_path alone.
    show_menu = true,
    show_cursor = true,
    -- true: the LS clock of the level's timeline at the right of the screen (a developer's aid).
    show_ls_time = false,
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

-- Texture folder of each quality level; the texture names of the levels begin under it. A texture
-- that the medium or low folder lacks is read from the high one (the only set the game ships).
TEXTURES_PATH = {
    SETTINGS_HIGH = "data/",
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

-- Developer settings (none of them is needed to play). module = true runs the bring-up module on
-- the demo scene in place of the level. Only the bring-up (its module, and its probes and effects
-- on a level) reads effects (render effects by name, each parameter a name with up to four
-- numbers), map (the demo level from its map, with a checkpoint saved and restored), shots (a shot
-- every 3 s), object_ids (the object-ID frame instead of the picture) and camera_turn (degrees per
-- second the demo camera turns). For any run: screenshot = "<file.png>" writes the last frame at
-- the run's end; steps = <n> ends the run after n steps of 1/30 s; input = "<file>" plays a
-- recorded input file a line a main-loop step (see docs/recorded-input.md;
-- data/levels/level01/playthrough_menu.input plays the whole game) and ends the run at its last
-- line. Without steps and input the game runs until it is quit or its window closed.
BRINGUP = {
    module = false,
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
