-- The stage fight: how long a felled enemy of a stage stays away (seconds, drawn between the
-- two), how long a cover point just entered keeps the attacks of its sides off (seconds).
MiniGames = {
    RespawnTimeMin = 2,
    RespawnTimeMax = 4,
    AfterCoverInvulnerability = 1,
    CoverSpeed = 1,
}
