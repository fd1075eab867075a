// The kill cam's level: the bow in hand, one archer in its sight.
00.00.00 PRINT(start)
00.00.00 CHANGE_CAM(Camera01)
00.00.50 CHANGE_WEAPON(bow,0.5)
00.01.00 SPAWN(e1,-1,0,false,AI(enemy,enemy_archer,{x=-1.5;y=-1;z=1.35}))
00.06.00 PRINT(resumed)
00.20.00 PRINT(done)
