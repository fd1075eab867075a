// The benchmark program: Google Benchmark's command line, plus "--ratios[=rounds]", which runs
// each benchmark of the table below alternated with its anchor, back to back for several rounds,
// and prints the median ratio of each pair against its goal with the machine's load. Each
// benchmark, and each row of the table, runs in a child process of its own: it starts on a fresh
// device and render system whatever ran before it, and what it made goes with its process. The
// children's messages are said once; a row whose process said the engine left work out (a
// target not made, a missing program) is "invalid", with that message, instead of a ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "bench/child_run.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/d3d/gl_bare_frames.h"

namespace {

// A pair: the project's path and its anchor. AtLeast rows want anchor time / time >= goal (the
// path's speed against the anchor's); AtMost rows want time / anchor time <= goal. Times are
// per item when a side handles several items per iteration (rows on how a cost grows). Rows
// with the goal kNoGoal report the ratio only.
constexpr double kNoGoal = -1.0;
// A row is only data: measureRow runs its two names with runOne and turns their times into one
// ratio, and printRatios uses the label to select and to report it.
struct Pair {
    // Printed in a column 44 characters wide, which a longer label pushes to the right, and
    // searched by "--ratio_rows", so the wording of a label is also what a caller types to select
    // it.
    const char* label;
    // The registered name with its arguments. The "/real_time" or "/manual_time" ending may be
    // left out, since runOne accepts the name with or without it, but the rest has to match whole.
    const char* benchmark;
    // Named by the same rules as the path. The same benchmark may be the path of one row and the
    // anchor of another, as BM_RebuildVisibility200 is; it is measured again for each, since rows
    // share no times.
    const char* anchor;
    // Compared with the median of the rounds' ratios, not with each round. kNoGoal is recognised
    // by exact equality, so a row without a goal has to use that constant itself.
    double goal;
    // Chooses both the direction of the quotient and the direction of the comparison. With a path
    // of 2.0 ms and an anchor of 1.8 ms, true gives 1.8 / 2.0 = 0.90, which meets a goal of 0.9;
    // false gives 2.0 / 1.8 = 1.11, which meets a goal of 1.2.
    bool atLeast;
    // Each side's time is divided by its own count before the ratio is taken, so neither count may
    // be zero. In the octree row per entry the counts are 10 and 1: if 100,000 entries took 5 ms
    // and 10,000 took 1 ms, the ratio would be (5 / 10) / (1 / 1) = 0.5, within the goal of 0.7.
    double items = 1;
    double anchorItems = 1;
};

// A row's position here is its number in "--ratio_row=N": the parent sends the index and the child
// looks the pair up in its own copy of the table. The order is also the order of printing, and
// rows may be added or moved freely as long as both processes run the same build.
const Pair kPairs[] = {
    {"cached IndirectFile, 64 KB requests, 10 MB", "BM_CachedIndirectFileRead/65536/10", "BM_PlainRead/65536/10", 0.9, true},
    {"cached IndirectFile, 64 KB requests, 50 MB", "BM_CachedIndirectFileRead/65536/50", "BM_PlainRead/65536/50", 0.9, true},
    {"cached IndirectFile, 64 KB requests, 100 MB", "BM_CachedIndirectFileRead/65536/100", "BM_PlainRead/65536/100", 0.9, true},
    {"cached IndirectFile, 1 MB requests, 10 MB", "BM_CachedIndirectFileRead/1048576/10", "BM_PlainRead/1048576/10", 0.9, true},
    {"cached IndirectFile, 1 MB requests, 50 MB", "BM_CachedIndirectFileRead/1048576/50", "BM_PlainRead/1048576/50", 0.9, true},
    {"cached IndirectFile, 1 MB requests, 100 MB", "BM_CachedIndirectFileRead/1048576/100", "BM_PlainRead/1048576/100", 0.9, true},
    {"BufferedFile, 64 KB requests, 10 MB", "BM_BufferedFileRead/65536/10", "BM_PlainRead/65536/10", 0.9, true},
    {"BufferedFile, 64 KB requests, 50 MB", "BM_BufferedFileRead/65536/50", "BM_PlainRead/65536/50", 0.9, true},
    {"BufferedFile, 64 KB requests, 100 MB", "BM_BufferedFileRead/65536/100", "BM_PlainRead/65536/100", 0.9, true},
    {"archive entries, 4 KB requests", "BM_ReadArchiveRequests/4096", "BM_ReadLooseRequests/4096", 0.9, true},
    {"archive entries, 64 KB requests", "BM_ReadArchiveRequests/65536", "BM_ReadLooseRequests/65536", 0.9, true},
    {"archive entries, 1 MB requests", "BM_ReadArchiveRequests/1048576", "BM_ReadLooseRequests/1048576", 0.9, true},
    {"archive whole entries / loose files", "BM_ReadArchiveEntries", "BM_ReadLooseFiles", 0.9, true},
    {"CooC inflate, 16 MB", "BM_CompressedFileInflate/16", "BM_ZlibUncompress/16", 0.9, true},
    {"CooC inflate, 64 MB", "BM_CompressedFileInflate/64", "BM_ZlibUncompress/64", 0.9, true},
    {"3DN container, 10 MB", "BM_Model3DNContainer/2", "BM_Model3DNPlainReadFreshBuffer/2", 0.8, true},
    {"3DN container, 50 MB", "BM_Model3DNContainer/10", "BM_Model3DNPlainReadFreshBuffer/10", 0.8, true},
    {"3DN container, 100 MB", "BM_Model3DNContainer/21", "BM_Model3DNPlainReadFreshBuffer/21", 0.8, true},
    {"box vs plane set, 4-wide / branch-free", "BM_BoxVsFrustum_FourWide", "BM_BoxVsFrustum_BranchFree", 3.0, true},
    {"box vs plane set, 4-wide / early exit", "BM_BoxVsFrustum_FourWide", "BM_BoxVsFrustum_ScalarLoop", 3.0, true},
    {"sphere vs plane set, 4-wide / branch-free", "BM_SphereVsPlaneSet_FourWide", "BM_SphereVsPlaneSet_BranchFree", 3.0,
     true},
    {"sphere vs plane set, 4-wide / early exit", "BM_SphereVsPlaneSet_FourWide", "BM_SphereVsPlaneSet_ScalarLoop", 3.0,
     true},
    {"archive lookup, child table / walk, 100,000", "BM_ArchiveTableLookup/100000", "BM_ArchiveTrieLookup/100000", 1.0,
     true},
    {"archive lookup, child table / path hash, 1,000", "BM_ArchiveTableLookup/1000", "BM_PathHashLookup/1000", 0.5, true},
    {"archive lookup, child table / path hash, 100,000", "BM_ArchiveTableLookup/100000", "BM_PathHashLookup/100000", 0.5,
     true},
    {"cull, octree / every entry, 1,000", "BM_CollectVisible/1000/0/0/1", "BM_CollectVisible/1000/0/0/0", 1.0, true},
    {"cull, octree / every entry, 10,000", "BM_CollectVisible/10000/0/0/1", "BM_CollectVisible/10000/0/0/0", 5.0, true},
    {"cull, octree / every entry, 100,000", "BM_CollectVisible/100000/0/0/1", "BM_CollectVisible/100000/0/0/0", 5.0,
     true},
    // With the moves: a tenth of the entries placed again per query (the anchor only stores them).
    {"cull, 10% moving / every entry, 1,000", "BM_CollectVisible/1000/0/1/1", "BM_CollectVisible/1000/0/1/0",
     kNoGoal, true},
    {"cull, 10% moving / every entry, 10,000", "BM_CollectVisible/10000/0/1/1", "BM_CollectVisible/10000/0/1/0",
     1.0, true},
    {"cull, 10% moving / every entry, 100,000", "BM_CollectVisible/100000/0/1/1", "BM_CollectVisible/100000/0/1/0",
     1.0, true},
    // With occluders (the anchor has none: it also finds what they hide).
    {"cull, 10 occluders / all, 1,000", "BM_CollectVisible/1000/10/0/1", "BM_CollectVisible/1000/0/0/0", kNoGoal, true},
    {"cull, 100 occluders / all, 1,000", "BM_CollectVisible/1000/100/0/1", "BM_CollectVisible/1000/0/0/0",
     kNoGoal, true},
    {"cull, 10 occluders / all, 10,000", "BM_CollectVisible/10000/10/0/1", "BM_CollectVisible/10000/0/0/0",
     kNoGoal, true},
    {"cull, 100 occluders / all, 10,000", "BM_CollectVisible/10000/100/0/1", "BM_CollectVisible/10000/0/0/0",
     kNoGoal, true},
    {"cull, 10 occluders / all, 100,000", "BM_CollectVisible/100000/10/0/1", "BM_CollectVisible/100000/0/0/0",
     kNoGoal, true},
    {"cull, 100 occluders / all, 100,000", "BM_CollectVisible/100000/100/0/1", "BM_CollectVisible/100000/0/0/0",
     kNoGoal, true},
    {"cull, moving, 10 occluders / all, 1,000", "BM_CollectVisible/1000/10/1/1", "BM_CollectVisible/1000/0/1/0",
     kNoGoal, true},
    {"cull, moving, 100 occluders / all, 1,000", "BM_CollectVisible/1000/100/1/1", "BM_CollectVisible/1000/0/1/0",
     kNoGoal, true},
    {"cull, moving, 10 occluders / all, 10,000", "BM_CollectVisible/10000/10/1/1", "BM_CollectVisible/10000/0/1/0",
     kNoGoal, true},
    {"cull, moving, 100 occluders / all, 10,000", "BM_CollectVisible/10000/100/1/1", "BM_CollectVisible/10000/0/1/0",
     kNoGoal, true},
    {"cull, moving, 10 occluders / all, 100,000", "BM_CollectVisible/100000/10/1/1", "BM_CollectVisible/100000/0/1/0",
     kNoGoal, true},
    {"cull, moving, 100 occluders / all, 100,000", "BM_CollectVisible/100000/100/1/1", "BM_CollectVisible/100000/0/1/0",
     kNoGoal, true},
    // Per entry: 100,000 entries against 10,000; a linear cost gives 1.
    {"cull, octree per entry, 100,000 / 10,000", "BM_CollectVisible/100000/0/0/1", "BM_CollectVisible/10000/0/0/1", 0.7,
     false, 10, 1},
    {"cull, portals / every entry, 10 zones", "BM_PortalTraversal/10/1", "BM_PortalTraversal/10/0", kNoGoal, true},
    {"cull, portals / every entry, 100 zones", "BM_PortalTraversal/100/1", "BM_PortalTraversal/100/0", kNoGoal, true},
    {"empty frame 1280x720 / bare, same present", "BM_EmptyFrameGl1280x720", "BM_BareFrameGl1280x720/1", 1.2,
     false},
    {"empty frame 1280x720 / bare clear + swap", "BM_EmptyFrameGl1280x720", "BM_BareFrameGl1280x720/0", 1.5, false},
    {"sprite buffer 12.8 MB written + drawn / bare GL", "BM_SpriteBufferFrameGl", "BM_BareSpriteBufferGl", 1.2, false},
    {"Glow scale 12 + shafts / bare passes, 1280x720", "BM_GlowShaftsFrameGl", "BM_BareGlowPassesGl", 1.2, false},
    {"MotionBlur / bare copy + quad, 1280x720", "BM_MotionBlurFrameGl", "BM_BareCopyAndQuadGl/0", 1.15, false},
    {"MotionBlur2 / bare copy + quad, 1280x720", "BM_MotionBlur2FrameGl", "BM_BareCopyAndQuadGl/1", 1.15, false},
    {"ambient occlusion, quality 4, 1280 x 720 / bare GL", "BM_AmbientOcclusionGl1280x720",
     "BM_BareAmbientOcclusionGl1280x720", 1.2, false},
    {"blur effect, size 0.05, 1280 x 720 / bare GL", "BM_BlurEffectGl1280x720", "BM_BareBlurGl1280x720", 1.2, false},
    {"particle step / plain loop, 100,000", "BM_ParticleStep", "BM_ParticleStepPlainLoop", 1.0, true},
    {"particle render build / plain loop, 100,000", "BM_ParticleRenderBuild", "BM_ParticleRenderBuildPlainLoop", 1.0,
     true},
    {"layer tree, 2,000 layers / lines + split", "BM_LayerTreeRead", "BM_LayerTreeLinesSplit", 1.5, false},
    {"translation.csv, 5,000 rows / lines + plain split", "BM_TranslationCsvParse", "BM_TranslationCsvLinesSplit", 1.5,
     false},
    {"rich text 2,000 chars / findGlyph loop", "BM_TextParagraphLayout", "BM_TextGlyphLoop", 2.5, false},
    {"text draw 2,000 records / plain drawQuad loop", "BM_TextProjectDraw", "BM_PlainTextQuadDraw", 1.3, false},
    {"menu table push + read / plain lua_next walk", "BM_MenuValueRoundTrip", "BM_PlainLuaTableRoundTrip", 2.0, false},
    {"menu callRef / plain protected call", "BM_CallRef", "BM_PlainLuaCall", 1.2, false},
    {"sendObjectMessage, 4 params / plain Lua calls", "BM_SendObjectMessage", "BM_PlainOnMessageCall", 1.3, false},
    {"instruction budget: 2,000-instruction call / unbudgeted call", "BM_BudgetedCall", "BM_UnbudgetedCall", 1.1,
     false},
    {"AI table save + restore, 1,000 / lua_next copy", "BM_AiTableSaveRestore/1000", "BM_PlainLuaTableCopy/1000", 2.0,
     false},
    {"GetLayersNum x 1,000,000 / C function finding self", "BM_GetLayersNumFromLua", "BM_LayersFromSelfFromLua",
     1.5, false},
    {"scene props blend, 2 slots x 9 effects x 8 params / plain loop", "BM_ScenePropsBlend",
     "BM_ScenePropsBlendPlainLoop", 3.0, false},
    {"scene props file load / lines, second open, texture lookup", "BM_ScenePropsLoad", "BM_ScenePropsLinesOnly", 2.0,
     false},
    {"hf3map read, 10,000 entries / TextReader lines", "BM_Hf3MapRead", "BM_Hf3MapLinesOnly", 3.0, false},
    {"rebuildVisibility, 200 zones / extrudeOutline", "BM_RebuildVisibility200", "BM_ExtrudeOutlines200", 1.5, false},
    {"clearMap, 200 zones / one rebuildVisibility", "BM_ClearMap200Volumes", "BM_RebuildVisibility200", kNoGoal,
     false},
    {"checkpoint save + restore, 300 objects, 50 lights, 100 emitters / plain byte copy",
     "BM_SceneCheckpointSaveRestore", "BM_SceneCheckpointPlainCopy", 10.0, false},
    {"checkpoint save alone / plain byte copy", "BM_SceneCheckpointSave", "BM_SceneCheckpointPlainCopy", kNoGoal, false},
    {"gameplay scene update, 300 emitters, 100 timed sounds, 100 shadowed lights / plain loop",
     "BM_GameplaySceneUpdate", "BM_GameplaySceneUpdatePlainLoop", 1.3, false},
    {"menu animation sample / plain decompose + blend", "BM_MenuSampleTransform", "BM_PlainSampleTransform", 1.1, false},
    {"menu image loadPending, 50 PNGs / Image::load", "BM_MenuImageLoadPending", "BM_PlainImageLoad", 1.1, false},
    {"menu _cpp_StartAnimation from a screen script, 200 per step / startAnimationToRect, same rectangles",
     "BM_ScriptStartAnimation", "BM_DirectStartAnimationToRect", 1.5, false},
    {"menu component draw, 500 units / plain products + drawQuad", "BM_MenuDrawUnits", "BM_PlainDrawQuads", 1.3, false},
    {"menu update, 200 Lua components / plain float4 calls", "BM_MenuUpdateLuaComponents", "BM_PlainLuaFloat4Calls", 1.5,
     false},
    {"menu sendToComponent, 3 values / plain registry call", "BM_MenuSendToComponent", "BM_PlainRegistryCall", 1.5, false},
    {"\"GetSettings\" and \"GetLevelInfo\" called from the menu's Lua state / plain lua_ pushes",
     "BM_ProfileMenuGetSettingsLevelInfo", "BM_PlainGetSettingsLevelInfo", 1.5, false},
    // 100 levels, 50 challenges, 6 controller entries, 20 settings.
    {"profile save, 100 levels / plain stdio, same durability", "BM_ProfileSave", "BM_PlainStdioSave", 1.3, false},
    {"profile load and parse, 100 levels / plain stdio and Lua", "BM_ProfileLoad", "BM_PlainLuaLoad", 1.5, false},
    // The 1,000-box goals hold on four or more processors; the 200-box one anywhere.
    {"physics step, 1,000-box pile / plain dispatcher", "BM_PhysicsPileStep/1000/1", "BM_PhysicsPileStep/1000/0", 0.8,
     false},
    {"physics step, 1,000-box pile / Bullet's multithreaded world", "BM_PhysicsPileStep/1000/1", "BM_PhysicsPileStep/1000/2",
     1.0, false},
    {"physics step, 200-box pile / plain dispatcher", "BM_PhysicsPileStep/200/1", "BM_PhysicsPileStep/200/0", 1.1, false},
    {"physics shot ray through 20 bodies / all-hits ray test", "BM_ShotRay", "BM_AllHitsRayTest", 1.3, false},
    {"physics save and restore, 500 bodies / field copy", "BM_SaveRestoreBodies", "BM_CopyBodyFields", 3.0, false},
    {"200-body type's physics / importer alone", "BM_LoadPhysicalType", "BM_ImportOnly", 1.3, false},
    {"G-buffer bindings, 2,000 items / raw constant calls", "BM_GBufferBindings", "BM_GBufferRawConstants", 1.3,
     false},
    {"prepareQueue, 2,000 items and 100,000 sprites / plain key loop and std::sort", "BM_PrepareQueue",
     "BM_PrepareQueuePlainSort", 1.15, false},
    {"extended object side files / text reader alone", "BM_ExtObjSideFiles", "BM_ExtObjSideFilesTextReaderOnly", 3.0,
     false},
    {"updateAnimation, 200 instances of 20 events / plain interval tests", "BM_UpdateAnimation",
     "BM_UpdateAnimationPlainLoop", 1.5, false},
    {"300 ExObjEmitter updates / plain products and rate sums", "BM_ExObjEmitterUpdate", "BM_ExObjEmitterPlainLoop",
     1.3, false},
    {"Flare::render, 100 flares of 8 elements / plain formula loop", "BM_FlareRender", "BM_FlarePlainLoop", 1.15, false},
    {"exposure passes, 1280 x 720 / bare device calls", "BM_ExposureGl", "BM_ExposureBareGl", 1.2, false},
    {"colour cube + FXAA, 1280 x 720 / bare device calls", "BM_ColorCorrectionFxaaGl", "BM_ColorCorrectionFxaaBareGl",
     1.2, false},
    {"depth of field, 1280 x 720 / bare device calls", "BM_DepthOfFieldGl", "BM_DepthOfFieldBareGl", 1.2, false},
    {"light pass, 4-cascade sun, 10 spots, 20 points, 500 casters / plain loop", "BM_LightPass",
     "BM_LightPassPlainLoop", 1.3, false},
    {"deferred frame, 2,000 items, 10,000 sprites, 200 2D, 100 lines / replayed device calls",
     "BM_DeferredFrameNull", "BM_DeferredFrameNullReplay", 1.25, false},
    {"drawSprites, 100,000 billboards / one indexed draw, GL", "BM_DrawSpritesGl", "BM_BareSpriteDrawGl", 1.5, false},
    {"demo frame, 1280 x 720 / bare full-screen quads into its targets", "BM_DemoFrameGl1280x720",
     "BM_BareDemoPassesGl1280x720", 1.3, false},
    {"shadow maps, 4 cascades + spot + 6 point faces, 49 casters, GL / bare depth-only", "BM_ShadowMapsGl",
     "BM_ShadowMapsBareGl", 1.2, false},
    // The demo frame at 1280 x 720 with one part against the frame without it (its cost).
    {"demo frame, lights / none", "BM_DemoFrameGl/0", "BM_DemoFrameGl/1", kNoGoal, false},
    {"demo frame, Fog / none", "BM_DemoFrameGl/0", "BM_DemoFrameGl/2", kNoGoal, false},
    {"demo frame, SSAO / none", "BM_DemoFrameGl/0", "BM_DemoFrameGl/3", kNoGoal, false},
    {"demo frame, Blur size 0 / none", "BM_DemoFrameGl/0", "BM_DemoFrameGl/5", kNoGoal, false},
    {"demo frame, Blur size 0.05 / none", "BM_DemoFrameGl/4", "BM_DemoFrameGl/5", kNoGoal, false},
    {"demo frame, Glow + shafts / none", "BM_DemoFrameGl/0", "BM_DemoFrameGl/6", kNoGoal, false},
    {"demo frame, MotionBlur2 / none", "BM_DemoFrameGl/0", "BM_DemoFrameGl/7", kNoGoal, false},
    {"demo frame, MotionBlur added / without", "BM_DemoFrameGl/8", "BM_DemoFrameGl/0", kNoGoal, false},
    {"LS timeline update, 500 objects, 2,000 entries / plain loop", "BM_LsTimelineUpdate", "BM_LsTimelineUpdatePlain",
     1.2, false},
    {"LS script load, 10,000 lines / reading its lines", "BM_LsScriptLoad", "BM_LsScriptReadLines", 3.0, false},
    {"LS timeline checkpoint, 200 objects / plain %f loop", "BM_LsTimelineCheckpoint", "BM_LsTimelineCheckpointPlain",
     1.5, false},
    {"spawn points from 5,000 node names, 200 matching / lower-case and match loop", "BM_SpawnPointsFromSceneNames",
     "BM_SpawnPointsFromSceneNamesPlain", 1.3, false},
    {"spawn path recording, 600 frames / worldTransformAt and distance loop", "BM_SpawnPathRecord",
     "BM_SpawnPathRecordPlain", 1.2, false},
    {"OnRSystem::frame, 200 walkers, 100 delayed and 50 queued messages, 20 fades, 10 mechanics / the same parts "
     "called directly",
     "BM_LevelFrame", "BM_LevelFramePlain", 1.1, false},
    {"TharrowLevelModule::update per step, demo level / OnRSystem::frame called directly", "BM_LevelModuleUpdate",
     "BM_LevelModuleFrameDirect", 1.1, false},
    {"level module load + unload, demo level / plain OnRSystem made, loadLevel, deleted", "BM_LevelModuleLoadUnload",
     "BM_PlainRuntimeLoadDelete", 1.5, false},
    {"game frame on the demo level 1280x720 / its parts called directly", "BM_GameFrameLoop", "BM_GameFrameParts",
     1.1, false},
    {"spawn point step, 200 points on 600-key paths / plain search, blend and place", "BM_SpawnPointUpdate",
     "BM_SpawnPointUpdatePlain", 1.3, false},
    {"OnRCamera update, 4 look targets, micro move, action / plain function", "BM_OnRCameraUpdate/4",
     "BM_OnRCameraUpdatePlain/4", 1.2, false},
    {"OnRCamera update, 16 look targets, micro move, action / plain function", "BM_OnRCameraUpdate/16",
     "BM_OnRCameraUpdatePlain/16", 1.2, false},
    {"MicroMoveManager::startCameraAction, 1,000,000 calls / plain random pick and the same camera call",
     "BM_MicroMoveStartCameraAction", "BM_MicroMoveStartCameraActionPlain", 1.2, false},
    {"HudDisplay update and draw, 100 HP bars, controls and indicators / plain projections, placements and sends",
     "BM_HudDisplayUpdateDraw", "BM_HudDisplayUpdateDrawPlain", 1.3, false},
    {"WarningsMech update and draw, 500 warnings and 500 marks / plain projections and alpha arithmetic",
     "BM_WarningsUpdateDraw", "BM_WarningsUpdateDrawPlain", 1.2, false},
    {"SneakBreaker::update, 500 entries / plain loop of the same squared distances", "BM_SneakBreakerUpdate",
     "BM_SneakBreakerUpdatePlain", 1.2, false},
    {"projectToScreen, 100,000 points / plain loop", "BM_ProjectToScreen", "BM_ProjectToScreenPlain", 1.2, false},
    {"loadLevel, 3 models, 100 spawn nodes, 300-entry map of 40 types, 1,000-line script / the loaders in a plain loop",
     "BM_LoadLevel", "BM_LoadLevelLoaders", 1.15, false},
    {"ObjectRotationMechanic update, 200 rotations / plain quaternion loop", "BM_ObjectRotationUpdate",
     "BM_ObjectRotationUpdatePlain", 1.3, false},
    {"DecalsManager update and draw, 2,000 marks on 200 bodies / plain loop", "BM_DecalsUpdateDraw",
     "BM_DecalsUpdateDrawPlain", 1.2, false},
    {"handleCollisions, 1,000 contacts, 100 listeners / plain map grouping and tables", "BM_HandleCollisions",
     "BM_HandleCollisionsPlain", 1.3, false},
    {"OnRSystem::hit through 20 bodies, effects off / ray and the same OnHit tables sent", "BM_ShotHit",
     "BM_ShotHitPlain", 1.2, false},
    {"weapon shot, held trigger to the target's OnHit / ray and the same OnHit table sent", "BM_WeaponShot",
     "BM_WeaponShotPlain", 1.3, false},
    {"minigun, 300 volleys of 7 rays with their delays, to the target's OnHit / plain loop of the same "
     "OnRSystem::hit calls",
     "BM_MinigunVolleys", "BM_MinigunVolleysPlain", 1.1, false},
    {"the tank's update, 300 steps of cursor chase, two aim frames, the pose products and both set-transforms / "
     "the same arithmetic and calls written plainly",
     "BM_TankUpdate", "BM_TankUpdatePlain", 1.2, false},
    {"the bow's release, 50 arrows: launch pose from the move mechanic's node, spread, launch / the same pose, "
     "direction and ProjectileSystem::launch written plainly",
     "BM_BowRelease", "BM_BowReleasePlain", 1.2, false},
    {"\"AddPoints\" from a script to the hud's SetScore, 1,000 / C function and the same send",
     "BM_BasicMechAddPoints", "BM_BasicMechAddPointsPlain", 1.3, false},
    {"BasicMech::update, 2 players, timers and 20 popups / plain loop and the same sends", "BM_BasicMechUpdate",
     "BM_BasicMechUpdatePlain", 1.3, false},
    {"OnRSystem::splashDamage over 200 bodies / area query and the same OnSplash tables queued", "BM_SplashDamage",
     "BM_SplashDamagePlain", 1.2, false},
    {"checkKillCam of a shot that passes / its two PhysicsScene::ray calls", "BM_KillCamCheck", "BM_KillCamRays", 1.2,
     false},
    {"one follow step of the kill cam (the ray ahead of the arrow and the camera's override) / a plain "
     "PhysicsScene::ray and the same matrix build",
     "BM_KillCamFollowStep", "BM_KillCamFollowStepPlain", 1.2, false},
    {"a pad cursor step with aim assist over 50 snap targets / plain dead zone, circle tests and minimum search",
     "BM_PadCursorAimAssist", "BM_PadCursorAimAssistPlain", 1.3, false},
    {"NewInputSubModule::update, keyboard and four pads, with two players' per-step queries / plain table reads",
     "BM_InputSubModuleStep", "BM_InputSubModuleStepPlain", 1.3, false},
    {"saveCheckpoint then restoreCheckpoint, 200 spawned objects, 100 delayed messages, 50 listeners, 1,000-entry "
     "script / plain byte copy",
     "BM_RuntimeCheckpoint", "BM_RuntimeCheckpointPlainCopy", 10.0, false},
    {"saveCheckpoint then restoreCheckpoint: the participants alone / the whole", "BM_RuntimeCheckpointParticipants",
     "BM_RuntimeCheckpoint", kNoGoal, false},
    {"a million Skills::weaponDamage and Skills::perkValue calls / plain map lookup and array index",
     "BM_SkillsWeaponDamagePerkValue", "BM_PlainMapLookupArrayIndex", 1.5, false},
    {"reading a 500-material physical materials file / running it and copying the same values with a plain "
     "lua_next walk",
     "BM_PhysicalMaterialsRead", "BM_PhysicalMaterialsPlainWalk", 1.5, false},
    {"StdWeaponInstance::update, eleven mechanics / plain loop of the same virtual calls",
     "BM_WeaponUpdateElevenMechanics", "BM_WeaponUpdatePlainLoop", 1.2, false},
    {"broadcastMessage code 4, eleven mechanics, no arguments / plain loop calling each onMessage",
     "BM_WeaponBroadcastRoundFired", "BM_WeaponBroadcastPlainLoop", 1.3, false},
    {"StdWeapon_Type::load, the pistol / its files run in fresh states, the same fields read with lua_getfield",
     "BM_WeaponTypeLoadPistol", "BM_WeaponFilesPlainRead", 1.5, false},
    {"AvatarMechanic::update, two players, 50 snap nodes / plain loop of the same projections, tests and calls",
     "BM_AvatarUpdate", "BM_AvatarUpdatePlain", 1.3, false},
    {"StdWeaponMoveMechanic_Inst::update, cover and hide blends running / plain function of the same products and "
     "slerps",
     "BM_WeaponMoveUpdateBlending", "BM_WeaponMoveUpdatePlain", 1.3, false},
    {"onLevelFinished, two players, 100-level profile / plain MenuArgs tables, the same two calls, plain stdio save",
     "BM_LevelResults", "BM_LevelResultsPlain", 1.3, false},
    {"reload, cover and rage step, 2 players, a cover taken and rage burning / plain loop and the same sends",
     "BM_CombatStep", "BM_CombatStepPlain", 1.3, false},
    {"ProjectileSystem::update, 200 plain projectiles meeting nothing / plain loop of the same rays, object "
     "updates and set-transforms",
     "BM_ProjectilesFlying", "BM_ProjectilesFlyingPlain", 1.2, false},
    {"ProjectileSystem::update, 200 stuck projectiles on moving bodies / plain loop of the same conversions, "
     "products and set-transforms",
     "BM_ProjectilesStuck", "BM_ProjectilesStuckPlain", 1.2, false},
    {"StdWeaponShellMechanic_Inst update and setTransform, 100 shells flying / plain loop of the same "
     "updateAnimation and setTransform calls",
     "BM_ShellsFlying", "BM_ShellsFlyingPlain", 1.2, false},
    {"demo menu built on the loader thread while loading frames are presented / SubModule2d::load alone (wall time)",
     "BM_MenuBuiltWhilePumping/real_time", "BM_MenuLoadAlone/real_time", 1.3, false},
    {"demo menu step through SubModule2d, no input / MenuManager::update with no actions + draw",
     "BM_MenuStepThroughBridge", "BM_MenuStepDirect", 1.1, false},
    {"loading frame, three dots / empty frame", "BM_LoadingFrame", "BM_EmptyFrameNull", 1.2, false},
    {"LoadLevel of the demo level through the background loader while the main menu steps / the level module's "
     "load and unload called directly (wall time)",
     "BM_FrontEndLoadLevel/real_time", "BM_LevelModuleLoadUnload/real_time", 1.25, false},
    {"InputListener::update, a gesture, an Asura and a tapping game and 20 prompts, two players / plain loop of the "
     "prompts' clocks and presses and the same sendToComponent calls",
     "BM_InputListenerUpdate", "BM_InputListenerUpdatePlain", 1.2, false},
    {"a registration of 50 listeners fired / plain loop of the same 50 sendObjectMessage calls",
     "BM_InputRegistrationFire", "BM_InputRegistrationFirePlain", 1.1, false},
    {"Stage::update, 40 stage spawn points, three groups of 50 respawn records, 10 cover spawns / plain loop of the "
     "same emptiness tests, timer sums and spawn calls",
     "BM_StageUpdate", "BM_StageUpdatePlain", 1.3, false},
    {"stage save and restore, 40 spawn points, three groups of 50 respawn records, 10 cover spawns / plain loop "
     "copying the same values into one byte vector and back",
     "BM_StageSaveRestore", "BM_StageSaveRestorePlain", 3.0, false},
    {"MusicPlayer::update, eight channels fading / plain loop finding the same eight voices and writing their "
     "volumes",
     "BM_MusicUpdateFading", "BM_MusicUpdateFadingPlain", 1.2, false},
    {"the movie mini-game, a 320 x 180 movie, update and draw per step / the same movie through IMovie::update "
     "and Image::draw",
     "BM_MovieMiniGameStep", "BM_MovieDirectStep", 1.1, false},
    {"1,000 leaderboard operations queued and delivered through poll / a plain std::mutex and condition-variable "
     "queue handing the same records to one thread and back",
     "BM_LeaderboardQueuePoll/real_time", "BM_LeaderboardQueuePollPlain/real_time", 1.5, false},
};

// Collects the seconds per iteration of each run and prints nothing: the benchmark thread's
// processor time (which a loaded machine changes far less than the elapsed time), or the
// elapsed time for benchmarks that ask for it ("/real_time": several threads, or waits), or the
// time a benchmark measures itself ("/manual_time": the frames' processor time of a whole process);
// and why a run stopped, when it did.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the runs go ahead; with false Google Benchmark would stop before
    // measuring anything.
    bool ReportContext(const Context&) override { return true; }
    // Google Benchmark calls this as results come in, possibly several times for one selection, so
    // both members gather over the collector's whole life. runOne makes a new collector for each
    // side to keep the times apart.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // A run that stopped with an error has no usable time, so only its reason is kept. A
            // later failure replaces an earlier one.
            if (run.error_occurred) {
                error = run.benchmark_name() + ": " + run.error_message;
                continue;
            }
            // With repetitions Google Benchmark also reports aggregates such as the mean and the
            // deviation. They are not measurements, and letting them in could make the last entry
            // of times a deviation.
            if (run.run_type != Run::RT_Iteration) continue;
            // The clock is chosen from the end of the reported name, so the suffix has to be its
            // last part. A benchmark that times itself is reported through the real time as well,
            // which is why both suffixes take the same branch.
            const bool real =
                run.benchmark_name().ends_with("/real_time") || run.benchmark_name().ends_with("/manual_time");
            const double time = real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            // The adjusted times are per iteration and in the benchmark's own unit. Dividing by
            // the unit's multiplier gives seconds: 2.5 in milliseconds becomes 2.5 / 1000 =
            // 0.0025. Without it, two sides that report in different units would give a ratio
            // wrong by a factor of a thousand or more.
            times.push_back(time / benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
    }
    // Seconds per iteration, one entry for each measured run in the order reported; empty when
    // nothing was measured.
    std::vector<double> times;
    // The benchmark's name and its message, or empty when no run failed.
    std::string error;
};

// Seconds per iteration of the one benchmark of that name (with "/real_time" or "/manual_time"
// when it measures real or its own time); negative, with why in error, when it did not run.
double runOne(const char* name, std::string& error)
{
    // The last character of the exact filter is taken off so that the optional clock suffix can
    // stand before the closing "$". This counts on exactFilter ending in exactly that one
    // character. The name may already carry its suffix, as "BM_MenuLoadAlone/real_time" does: the
    // optional group then matches nothing.
    std::string filter = ozra_bench::exactFilter(name);
    filter.pop_back();
    filter += "(/real_time|/manual_time)?$";
    Collector collector;
    // The filter given here takes the place of one from the command line, so a row measures its
    // own two benchmarks whatever "--benchmark_filter" the caller passed on.
    benchmark::RunSpecifiedBenchmarks(&collector, filter);
    // The caller's error is overwritten only when this run has one, so the failure of the first
    // side survives a good run of the second. A name that matched nothing also gets a reason, or
    // the row would be dropped without one.
    if (!collector.error.empty()) error = collector.error;
    if (collector.times.empty() && error.empty()) error = std::string(name) + ": no such benchmark";
    // With repetitions the last measurement counts. No real time is negative, so -1.0 cannot be
    // taken for one, and measureRow stops on it.
    return collector.times.empty() ? -1.0 : collector.times.back();
}

// Takes the first two fields of /proc/loadavg, the averages over one and five minutes, as text and
// unparsed. Where the file cannot be read, both stay empty and the result is a single space, so
// the table still prints.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// Takes a copy because it sorts, which leaves the caller's values in the order of the rounds. The
// list must not be empty: for n = 0 the index n / 2 - 1 would wrap around. measureRow returns
// before the call in that case.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // An odd count has a middle value: of 9 rounds it is v[4]. An even count takes the mean of the
    // two in the middle: 1.0, 1.1, 1.3, 1.9 give 0.5 * (1.1 + 1.3) = 1.2, so one slow round does
    // not pull the result as it would a mean.
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A child's report of its row: the table's line, or why the row has no ratio.
constexpr const char* kRowLine = "row\t";
// The two tags are the protocol between measureRow and printRatios. Neither is the beginning of
// the other, so a line can match just one, and what follows the tab is printed as it stands.
constexpr const char* kRowSkipped = "skipped\t";

// Prints the label in the same width as the table, with the reason where the numbers would be, and
// raises the caller's count, which printRatios returns and main turns into the exit status.
void printInvalid(const char* label, const std::string& reason, int& invalid)
{
    ++invalid;
    std::printf("%-44s %7s  %s\n", label, "invalid", reason.c_str());
    // A row can take many seconds, and standard output into a pipe or file is buffered in blocks;
    // flushing shows each result when it is known.
    std::fflush(stdout);
}

// In a child: runs the pair for rounds rounds, the two in turn and their order flipped each
// round, and writes its line of the table (or why it has none) to out.
void measureRow(const Pair& pair, int rounds, std::FILE* out)
{
    // One ratio for each finished round. Both sides of a ratio come from the same round, so slow
    // drift of the machine's speed largely cancels out.
    std::vector<double> ratios;
    std::string error;
    // Read before the first round and again when the line is printed, so the reader can see
    // whether the machine was busy at either end of the measurement.
    const std::string loadBefore = loadAverage();
    for (int r = 0; r < rounds; ++r) {
        double path, anchor;
        // Flipping the order spreads whatever running second costs or gains, such as warm caches,
        // over both sides. With the default of 9 rounds the path goes first in 5 and the anchor in
        // 4.
        if (r % 2 == 0) {
            path = runOne(pair.benchmark, error);
            anchor = runOne(pair.anchor, error);
        } else {
            anchor = runOne(pair.anchor, error);
            path = runOne(pair.benchmark, error);
        }
        // A side that did not run gives -1, and a time of zero would make a quotient infinite or
        // meaningless, so either ends the measurement. The ratios of earlier rounds stay, but they
        // are used only if no error was recorded.
        if (path <= 0 || anchor <= 0) break;
        // From here on the times are per item; for rows that leave both counts at 1 this changes
        // nothing.
        path /= pair.items;
        anchor /= pair.anchorItems;
        // For an atLeast row the quotient is the path's speed relative to the anchor, so larger is
        // better; for the others it is the path's cost relative to the anchor, so smaller is
        // better.
        ratios.push_back(pair.atLeast ? anchor / path : path / anchor);
    }
    // One error in any round drops the whole row, even when other rounds gave ratios. If a zero
    // time stopped the first round there is no error text, the reason after the tag is empty, and
    // printRatios then says that no result was printed.
    if (!error.empty() || ratios.empty()) {
        std::fprintf(out, "%s%s\n", kRowSkipped, error.c_str());
        return;
    }
    const double m = median(ratios);
    // The lowest and highest ratio show how far the rounds spread around the median. Dereferencing
    // them needs a list that is not empty, which the return above guarantees.
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    // The goal starts as "-" and stays so for a row without one. snprintf cuts a longer text to
    // the buffer's size rather than writing past it.
    char range[32], goal[16] = "-";
    std::snprintf(range, sizeof range, "%.2f-%.2f", *low, *high);
    if (pair.goal != kNoGoal) std::snprintf(goal, sizeof goal, "%s %.2f", pair.atLeast ? ">=" : "<=", pair.goal);
    // The comparison uses the unrounded median, so a row can look equal to its goal and still miss
    // it: 1.204 against a goal of 1.20 prints as 1.20 with "no". For a row without a goal the
    // value is worked out but not printed.
    const bool met = pair.atLeast ? m >= pair.goal : m <= pair.goal;
    // The widths here have to agree with the heading that printRatios prints. Everything goes out
    // as one line, because the parent reads line by line and takes only lines that begin with a
    // tag.
    std::fprintf(out, "%s%-44s %7.2f %15s %8s %4s  %s -> %s\n", kRowLine, pair.label, m, range, goal,
                pair.goal == kNoGoal ? "-" : met ? "yes" : "no", loadBefore.c_str(), loadAverage().c_str());
}

// Runs every pair whose label contains rows, each in a child process of its own (a fresh device
// and render system; what the row made goes with it), and prints its line; "invalid" with the
// reason when a side did not run, the child failed, or the engine said it left work out.
// Returns the number of invalid rows.
int printRatios(int rounds, const std::string& rows, const std::vector<std::string>& passed,
                 ozra_bench::MessagesOnce& messages)
{
    // The heading is the parent's, the lines under it are formatted in the children. Changing a
    // column means changing this format and the one in measureRow together.
    std::printf("%-44s %7s %15s %8s %4s  %s\n", "path", "median", "range", "goal", "met", "load 1/5 min");
    std::fflush(stdout);
    int invalid = 0;
    for (size_t i = 0; i < std::size(kPairs); ++i) {
        const Pair& pair = kPairs[i];
        // The search is a plain, case-sensitive substring test, and an empty text selects every
        // row. A row passed over is not counted as invalid, so a text that is in no label prints
        // the heading alone and the result is 0.
        if (!rows.empty() && std::string(pair.label).find(rows) == std::string::npos) continue;
        // The caller's own Google Benchmark options go to every child; the options of this program
        // are not among them, so the two the child needs are added here.
        std::vector<std::string> args = passed;
        args.push_back("--ratio_row=" + std::to_string(i));
        // The child needs the number of rounds, and having it above zero also makes main add the
        // short default measuring time there. "--ratio_row" marks the process as a child, so this
        // option does not make it start a table of its own.
        args.push_back("--ratios=" + std::to_string(rounds));
        // The child's output is read from run.output below rather than shown as it comes, because
        // a finished line may still have to be replaced by "invalid".
        const ozra_bench::ChildRun run = ozra_bench::runChild(args, true);
        // Printed before the row's result, so a message stands above the line it belongs to.
        messages.print(run.errors);
        std::string line, skipped;
        std::istringstream out(run.output);
        for (std::string l; std::getline(out, l);) {
            // Lines without a tag are ignored, and the last one with a given tag wins. The tag is
            // cut off, which leaves the text measureRow formatted.
            if (l.starts_with(kRowLine)) line = l.substr(std::strlen(kRowLine));
            if (l.starts_with(kRowSkipped)) skipped = l.substr(std::strlen(kRowSkipped));
        }
        // Looks through the child's error text for work the engine said it left out; an empty
        // result means there was none. This catches a side that ran fast because it did not draw
        // everything.
        const std::string leftOut = ozra_bench::skippedWork(run.errors);
        // The order of the tests matters. A process that failed may have written its line first,
        // so that is asked before anything else; then comes the child's own reason; then left-out
        // work, which overrules a ratio that looks good; and only then a missing line.
        if (!run.ended)
            printInvalid(pair.label, "the row's process ended with " + run.failure, invalid);
        else if (!skipped.empty())
            printInvalid(pair.label, skipped, invalid);
        else if (!leftOut.empty())
            printInvalid(pair.label, leftOut, invalid);
        else if (line.empty())
            printInvalid(pair.label, "the row's process printed no result", invalid);
        else
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    // Counts rows without a valid ratio. A row that was measured and missed its goal prints "no"
    // and is not included, so it does not change the exit status.
    return invalid;
}

// A stream into a C file: a child's results.
class FileStreamBuf : public std::streambuf {
public:
    // The file is borrowed: nothing here closes it, and it has to stay open as long as a stream
    // uses this buffer. No put area is set up, so each write goes straight to the C file and all
    // buffering is done there.
    explicit FileStreamBuf(std::FILE* file) : file_(file) {}

protected:
    // Being called with EOF means there is no character to write, and any value other than EOF
    // reports success. Otherwise fputc's own result is passed on, and its EOF on failure puts the
    // stream into a bad state.
    int overflow(int c) override { return c == EOF ? 0 : std::fputc(c, file_); }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Returns how many characters were taken; a smaller count than n tells the stream that the
        // write failed.
        return std::streamsize(std::fwrite(s, 1, size_t(n), file_));
    }
    // Called by the stream's flush. fflush returns 0 on success and EOF, a negative value, on
    // failure, which is the convention sync needs.
    int sync() override { return std::fflush(file_); }

private:
    // Not owned; in main it is the child's results stream.
    std::FILE* file_;
};

// Prints the benchmarks' table as Google Benchmark does, in a child process: the context and the
// header in the first child only, the names in columns of one width across the children.
class ChildConsoleReporter : public benchmark::ConsoleReporter {
public:
    // OO_None turns off colour codes and tabular counters, so the children's lines are plain text
    // of one form that can follow each other as a single table.
    ChildConsoleReporter(bool first, size_t nameWidth) : ConsoleReporter(OO_None), first_(first), width_(nameWidth) {}
    bool ReportContext(const Context& context) override
    {
        // The base call has to come before the assignments below: it sets the name width and the
        // header flag itself and would undo them.
        if (first_) ConsoleReporter::ReportContext(context);
        // The parent's width covers the longest name in the whole list, while the context knows
        // only this child's benchmark. With 42 from the parent and 20 here the column is 42 wide;
        // the larger one is taken so no name of this child overflows.
        name_field_width_ = std::max(width_, context.name_field_width);
        // Saying that the header has been printed keeps every child but the first from printing it
        // again.
        printed_header_ = !first_;
        return true;
    }

private:
    // True in the child that was started with "--child_header".
    bool first_;
    // The value of "--child_name_width", or 0 when it was not given, in which case the context's
    // own width is used.
    size_t width_;
};

// Runs each benchmark that passed selects in a child process of its own, its table line on
// standard output as it comes, and after it a line when it was not measured whole.
int runEachInChild(const std::vector<std::string>& passed, ozra_bench::MessagesOnce& messages)
{
    // The names are asked of a child so that this process never runs the benchmarks itself. That
    // child gets no option that marks it as one; the list option alone sends it down main's
    // single-process branch, and so it does not start children in turn.
    std::vector<std::string> list = passed;
    list.push_back("--benchmark_list_tests=true");
    const ozra_bench::ChildRun listing = ozra_bench::runChild(list, true);
    messages.print(listing.errors);
    // Without the list there is nothing to run, so this ends the whole call with status 1, whereas
    // a single benchmark that fails later lets the others go on.
    if (!listing.ended) {
        std::fprintf(stderr, "ozra_bench: the benchmarks could not be listed (the child ended with %s)\n",
                     listing.failure.c_str());
        return 1;
    }
    std::vector<std::string> names;
    // The smallest width of the name column. The loop below widens it to the longest name, and it
    // must be final before the first child starts, since lines already printed cannot be aligned
    // again.
    size_t width = 10;
    std::istringstream lines(listing.output);
    for (std::string name; std::getline(lines, name);)
        if (!name.empty()) {
            names.push_back(name);
            width = std::max(width, name.size());
        }
    // Each child selects its one benchmark; the caller's own filter has selected the list.
    std::vector<std::string> base;
    for (const std::string& a : passed)
        if (!a.starts_with("--benchmark_filter")) base.push_back(a);
    bool first = true;
    int failed = 0;
    for (const std::string& name : names) {
        std::vector<std::string> args = base;
        // The filter has to match whole names. As a plain pattern "BM_PlainRead/65536/10" would
        // also select "BM_PlainRead/65536/100", and one child would then run both.
        args.push_back("--benchmark_filter=" + ozra_bench::exactFilter(name));
        // Besides setting the column, this option is what makes main treat the process as a child.
        // Without it the process would list the benchmarks and start children again without end.
        args.push_back("--child_name_width=" + std::to_string(width));
        // Only the first child prints the context and the column heads, so the lines of all the
        // children read as one table.
        if (first) args.push_back("--child_header");
        first = false;
        // The output is not looked at here, unlike in printRatios: the child's line goes to
        // standard output itself, and this function can only add a note after it.
        const ozra_bench::ChildRun run = ozra_bench::runChild(args, false);
        messages.print(run.errors);
        std::string note;
        // A failed process comes first, as its messages may be cut short; only for one that ended
        // well is the error text searched for work left out.
        if (!run.ended)
            note = "its process ended with " + run.failure;
        else if (const std::string leftOut = ozra_bench::skippedWork(run.errors); !leftOut.empty())
            note = "invalid: " + leftOut;
        // The note stands under the benchmark's line, indented and with the name repeated, because
        // after a crash there may be no line above it.
        if (!note.empty()) {
            std::printf("  %s: %s\n", name.c_str(), note.c_str());
            std::fflush(stdout);
        }
        // Only a process that failed counts towards the status. A benchmark marked "invalid" for
        // work left out is reported in the note but leaves the result at 0, unlike an invalid row
        // of the ratio table.
        failed += run.ended ? 0 : 1;
    }
    return failed ? 1 : 0;
}

}  // namespace

// The same program plays several parts, and the options choose which. A parent, with or without
// "--ratios", only starts children and prints; a child measures one row or one benchmark; a
// listing or another output format runs directly in this process. The bare-frame options are
// answered first, before Google Benchmark is set up.
int main(int argc, char** argv)
{
    // The frame benchmark's anchor runs this program again as a bare SDL2 + OpenGL program.
    if (argc == 2 && std::strcmp(argv[1], "--bare_frames=clear") == 0)
        return plat::d3d::serveBareFrames(plat::d3d::BareFrame::ClearSwap, 1280, 720);
    // These options count only when they are the sole argument. In any other company they fall
    // through to the parsing below and are rejected there as unrecognised.
    if (argc == 2 && std::strcmp(argv[1], "--bare_frames=copy") == 0)
        return plat::d3d::serveBareFrames(plat::d3d::BareFrame::TextureCopy, 1280, 720);
    if (argc == 2 && std::strcmp(argv[1], "--bare_frames=sprites") == 0)
        return plat::d3d::serveBareFrames(plat::d3d::BareFrame::SpriteBuffer, 16, 16);
    // "--ratios" or "--ratios=N" selects the table, "--ratio_rows=TEXT" the rows whose label
    // holds TEXT; the rest goes to Google Benchmark. Each row of the table and each benchmark
    // runs in a child process of its own; "--ratio_row=N" and "--child_..." are the children's.
    int rounds = 0, row = -1;
    // Stays empty without "--ratio_rows", which selects the whole table.
    std::string rows;
    // Any one of the children's options sets child. It is the flag that stops the recursion: a
    // process with it set never starts children.
    bool child = false, childHeader = false;
    size_t nameWidth = 0;
    // What Google Benchmark will parse, beginning with the program's name as it expects. The
    // pointers lead into argv, which lives as long as the program.
    std::vector<char*> args;
    // The same options as copies for the children's command lines, without the program's name.
    std::vector<std::string> passed;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with("--ratio_rows=")) {
            rows = a.substr(13);
        } else if (a.starts_with("--ratio_row=")) {
            // The offset 12 is the length of "--ratio_row=". That text does not match
            // "--ratio_rows=", whose next character is an "s", so the two tests cannot take each
            // other's option.
            row = std::atoi(argv[i] + 12);
            child = true;
        } else if (a.starts_with("--ratios") && (a.size() == 8 || a[8] == '=')) {
            // "--ratios" alone means 9 rounds and "--ratios=5" means 5. A zero, a negative number
            // or text that is no number becomes 1, so choosing the table always gives at least one
            // round. A longer word such as "--ratiosx" is left to Google Benchmark, which rejects
            // it.
            rounds = a.size() > 8 ? std::max(1, std::atoi(argv[i] + 9)) : 9;
        } else if (a == "--child_header") {
            childHeader = child = true;
        } else if (a.starts_with("--child_name_width=")) {
            // A negative number is raised to 0 before the conversion, where it would otherwise
            // become an enormous width.
            nameWidth = size_t(std::max(0, std::atoi(argv[i] + 19)));
            child = true;
        } else {
            args.push_back(argv[i]);
            // The program's name at index 0 is left out here, since the children's program is set
            // separately by setChildProgramName.
            if (i > 0) passed.emplace_back(a);
        }
    }
    // Short runs by default in the table: each round is one measurement of each side.
    std::string minTime = "--benchmark_min_time=0.2";
    // Added only when the caller gave no time of their own; 20 is the length of
    // "--benchmark_min_time", so any value after it matches. The string has to outlive Initialize,
    // because args holds a pointer into it.
    if (rounds > 0 && std::none_of(args.begin(), args.end(), [](const char* a) {
            return std::strncmp(a, "--benchmark_min_time", 20) == 0;
        }))
        args.push_back(minTime.data());
    // Counted before the closing null pointer is added: like argc, the count leaves it out, though
    // the array must end with it.
    int count = int(args.size());
    args.push_back(nullptr);
    // Takes the options it knows out of args and lowers count to match. What remains after the
    // program's name is unknown to both parsers, and the next check ends the program on it.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The row is tested for being given at all before the conversion, as -1 would turn into a huge
    // unsigned number. This check guards the index into kPairs further down.
    if (row >= 0 && size_t(row) >= std::size(kPairs)) {
        std::fprintf(stderr, "ozra_bench: no row %d in the ratio table\n", row);
        return 1;
    }
    // A listing, or output in another format or into a file, is one process's.
    const bool oneProcess = std::any_of(passed.begin(), passed.end(), [](const std::string& a) {
        // "--benchmark_out" also covers "--benchmark_out_format". With a process for each
        // benchmark, every child would write the named file anew, or a complete document of its
        // own into the same output.
        return a.starts_with("--benchmark_list_tests") || a.starts_with("--benchmark_format") ||
               a.starts_with("--benchmark_out");
    });
    int status = 0;
    // Has to come before either parent branch, since both start children by this name.
    ozra_bench::setChildProgramName(argv[0]);
    // Being a child is asked first: a row's child also has rounds above zero and would otherwise
    // print the table again.
    if (!child && rounds > 0) {
        // One object for the whole table, so that a message many children repeat is recognised and
        // said once.
        ozra_bench::MessagesOnce messages;
        // Any number of invalid rows becomes status 1; returned directly, a count of 256 would
        // look like success to the shell.
        status = printRatios(rounds, rows, passed, messages) ? 1 : 0;
    } else if (!child && !oneProcess) {
        ozra_bench::MessagesOnce messages;
        status = runEachInChild(passed, messages);
    } else {
        // A child's standard output holds its results alone: whatever else the process prints
        // (the engine's messages, on either stream) goes to standard error, which the parent reads.
        std::FILE* results = stdout;
        if (child) {
            // Text still waiting in the buffer belongs to the old destination; if it were written
            // after the descriptor is replaced it would end up in standard error.
            std::fflush(stdout);
            // Keeps the real standard output under a second descriptor. This has to happen before
            // dup2 below, which closes the first one.
            const int out = dup(STDOUT_FILENO);
            // A stream of its own for the saved descriptor, so results no longer pass through
            // stdout. A failure of dup and one of fdopen both end as null and are handled
            // together.
            results = out >= 0 ? fdopen(out, "w") : nullptr;
            if (!results) {
                std::fprintf(stderr, "ozra_bench: the child's results have no stream\n");
                return 1;
            }
            // From here on descriptor 1 leads to standard error, so even a library that prints
            // with printf cannot mix its text into the results.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            // The engine's messages go to the error stream as well; that text is what the parent
            // hands to skippedWork to decide whether a result is valid.
            Ozra::setDebugOutput(stderr);
        }
        if (row >= 0) {
            // A row asked for by hand without "--ratios" leaves rounds at 0, which would measure
            // nothing, so at least one round is run.
            measureRow(kPairs[row], std::max(rounds, 1), results);
        } else if (child) {
            // The reporter writes to a C++ stream while the results are a C file, and this buffer
            // joins the two. All three objects have to live until the run is over.
            FileStreamBuf buffer(results);
            std::ostream stream(&buffer);
            ChildConsoleReporter reporter(childHeader, nameWidth);
            reporter.SetOutputStream(&stream);
            // Runs what the child's own "--benchmark_filter" selects, which is the one name that
            // runEachInChild put there.
            benchmark::RunSpecifiedBenchmarks(&reporter);
            // Goes through sync to the C file, so the lines are written out while the buffer and
            // its stream still exist.
            stream.flush();
        } else {
            // No reporter is given, so Google Benchmark follows its own options for the format,
            // the output file or the listing.
            benchmark::RunSpecifiedBenchmarks();
        }
    }
    benchmark::Shutdown();
    // Null flushes every open output stream, including the child's results, which are not closed
    // here.
    std::fflush(nullptr);
    // A child that gets this far returns 0 even when its benchmark reported an error; the parent
    // learns of that from the "skipped" line or the error text.
    return status;
}
