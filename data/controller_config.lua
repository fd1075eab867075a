-- The pad's cursor and aim assist.
PAD = {
    -- The aim stick's deflection is divided by this: larger is slower.
    cursor_speed = 1.0,
    -- How far the aim assist pulls the cursor towards a target each step, in picture units
    -- per 1/60 s.
    snap_strength = 0.01,
}
