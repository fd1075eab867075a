-- The thresholds of the achievements, by index from 0.
ACHIEVEMENTS = {
    thresholds = {
        1, 5, 10, 25, 50, 100, 3, 5, 10, 1,
        3, 5, 1, 3, 10, 20, 50, 2, 4, 10,
        200, 10, 500, 100, 15, 30, 60,
    },
}
