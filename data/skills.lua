-- What each skill level gives: entry i of a list is the value at skill level i (the first is
-- level 0). The menus raise a skill from level 0 to 4.
SKILLS = {
    -- SPECIAL_EQUIPMENT: the grenades and the two kinds of special arrows a player may carry,
    -- and the speed factor of drawing the bow.
    GrenadesMaxNum = { 2, 3, 3, 4, 5 },
    ExplosiveArrowsMaxNum = { 3, 4, 5, 6, 8 },
    DelayedArrowsMaxNum = { 2, 3, 4, 5, 6 },
    BowStretchingMultiplier = { 1.0, 1.1, 1.2, 1.3, 1.5 },
    -- TOUGHNESS: the factor of the damage the player takes.
    RecivedDamageMultiplier = { 1.0, 0.9, 0.8, 0.7, 0.6 },
    -- WRATH: the number of rage bars.
    WrathLevel = { 1, 2, 3, 4, 5 },
    -- LIGHT_WEAPON and HEAVY_WEAPON: damage, clip size and the width of the perfect reload.
    WeaponDamage = { 1.0, 1.1, 1.2, 1.35, 1.5 },
    WeaponAmmo = { 1.0, 1.1, 1.2, 1.3, 1.5 },
    WeaponReload = { 1.0, 1.1, 1.2, 1.35, 1.5 },
}

-- What each perk level gives: entry i is the value at perk level i (level 0: the perk is not
-- active). The first value sets the kind: a boolean a flag, a number a number, other text a
-- text. Every perk is neutral here: factors 1.0, additions 0, flags false.
PERKS = {
    CheckpointsNum = { 0, 0, 0, 0 },
    HitSceneProps = { "hit", "hit", "hit", "hit" },
    JusticeShotHealth = { 1.0, 1.0, 1.0, 1.0 },
    HeadshotHealth = { 1.0, 1.0, 1.0, 1.0 },
    BiggerAmmoClips = { 1.0, 1.0, 1.0, 1.0 },
    ExpGrowth = { 1.0, 1.0, 1.0, 1.0 },
    ActiveReloadLasting = { 1.0, 1.0, 1.0, 1.0 },
    WrathGrowth = { 1.0, 1.0, 1.0, 1.0 },
    WrathBurn = { 0, 0, 0, 0 },
    WrathFromDamage = { false, false, false, false },
    WrathFromPerfectReload = { false, false, false, false },
    PerfectReloadCoDwa = { false, false, false, false },
    NoQTEFails = { false, false, false, false },
    HeadshotPoints = { 1.0, 1.0, 1.0, 1.0 },
    GetAndGiveMoreDamage = { 1.0, 1.0, 1.0, 1.0 },
    MoreScoreInWrath = { 1.0, 1.0, 1.0, 1.0 },
    ShootingToCorpsePoints = { 1.0, 1.0, 1.0, 1.0 },
    QTEScore = { 1.0, 1.0, 1.0, 1.0 },
    ScoreMult = { 1.0, 1.0, 1.0, 1.0 },
    BulletDamage = { 1.0, 1.0, 1.0, 1.0 },
    EasierChainKills = { 1.0, 1.0, 1.0, 1.0 },
    BiggerClipInCover = { 1.0, 1.0, 1.0, 1.0 },
    FasterCover = { 1.0, 1.0, 1.0, 1.0 },
    HpFromKillInWrath = { 1.0, 1.0, 1.0, 1.0 },
    FasterReload = { 1.0, 1.0, 1.0, 1.0 },
}
