-- The sounds a cover direction plays when it is pressed: three a direction.
SOUNDS = {
    left_1 = "covers/left_1.wav",
    left_2 = "covers/left_2.wav",
    left_3 = "covers/left_3.wav",
    right_1 = "covers/right_1.wav",
    right_2 = "covers/right_2.wav",
    right_3 = "covers/right_3.wav",
    down_1 = "covers/down_1.wav",
    down_2 = "covers/down_2.wav",
    down_3 = "covers/down_3.wav",
}
