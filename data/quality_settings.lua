-- Display and quality settings; a copy in the user's save folder takes precedence.
QUALITY_SETTINGS = {
    fullscreen = false,
    resolutionX = 1280,
    resolutionY = 720,
    v_sync = true,
    preload_shaders = false,
    settings = "SETTINGS_HIGH",
}
