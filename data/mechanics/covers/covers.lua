-- Covers: how fast a held direction swings the camera to its cover point, and the camera's
-- moves (the loop runs while a cover is taken).
COVERS = {
    cover_speed = 0.00999999978,
    Micromove = {
        left = "",
        right = "",
        down = "",
        loop = "breath",
    },
}
