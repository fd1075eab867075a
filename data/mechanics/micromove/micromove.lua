-- Camera moves: sets run together until stopped, actions are picked at random by name.
DATA = {
    global_file = "micromove.3dn",
    sets = {
        { name = "breath", cameras = { { "breath_cam", "breath" }, { "breath_cam", "breath_deep" } } },
    },
    actions = {
        { name = "recoil", cameras = { { "recoil_cam", "recoil" }, { "recoil_cam", "recoil_side" } } },
    },
}
