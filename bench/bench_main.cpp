// The benchmark program: Google Benchmark's command line, plus "--ratios[=rounds]", which runs
// each benchmark of the table below alternated with its anchor, back to back for several rounds,
// and prints the median ratio of each pair against its goal with the machine's load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d/gl_bare_frames.h"

namespace {

// A pair: the project's path and its anchor. AtLeast rows want anchor time / time >= goal (the
// path's speed against the anchor's); AtMost rows want time / anchor time <= goal. Times are
// per item when a side handles several items per iteration (rows on how a cost grows). Rows
// with the goal kNoGoal report the ratio only.
constexpr double kNoGoal = -1.0;
struct Pair {
    const char* label;
    const char* benchmark;
    const char* anchor;
    double goal;
    bool atLeast;
    double items = 1;
    double anchorItems = 1;
};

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
     kNoGoal, true},
    {"cull, 10% moving / every entry, 100,000", "BM_CollectVisible/100000/0/1/1", "BM_CollectVisible/100000/0/1/0",
     kNoGoal, true},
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
    {"empty frame 1280x720 / bare clear + swap", "BM_EmptyFrameGl1280x720", "BM_BareFrameGl1280x720/0", kNoGoal, false},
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
    {"AI table save + restore, 1,000 / lua_next copy", "BM_AiTableSaveRestore/1000", "BM_PlainLuaTableCopy/1000", 2.0,
     false},
    {"GetLayersNum x 1,000,000 / constant C function", "BM_GetLayersNumFromLua", "BM_ConstantFunctionFromLua", 1.5,
     false},
    {"scene props blend, 2 slots x 9 effects x 8 params / plain loop", "BM_ScenePropsBlend",
     "BM_ScenePropsBlendPlainLoop", 3.0, false},
    {"scene props file load / TextReader lines", "BM_ScenePropsLoad", "BM_ScenePropsLinesOnly", 2.0, false},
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
    {"menu component draw, 500 units / plain products + drawQuad", "BM_MenuDrawUnits", "BM_PlainDrawQuads", 1.3, false},
    {"menu update, 200 Lua components / plain float4 calls", "BM_MenuUpdateLuaComponents", "BM_PlainLuaFloat4Calls", 1.5,
     false},
    {"menu sendToComponent, 3 values / plain registry call", "BM_MenuSendToComponent", "BM_PlainRegistryCall", 1.5, false},
    // The 1,000-box goal holds on four or more processors; the 200-box one anywhere.
    {"physics step, 1,000-box pile / plain dispatcher", "BM_PhysicsPileStep/1000/1", "BM_PhysicsPileStep/1000/0", 0.8,
     false},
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
};

// Collects the seconds per iteration of each run and prints nothing: the benchmark thread's
// processor time (which a loaded machine changes far less than the elapsed time), or the
// elapsed time for benchmarks that ask for it ("/real_time": several threads, or waits), or the
// time a benchmark measures itself ("/manual_time": the frames' processor time of a whole process).
class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const bool real =
                run.benchmark_name().ends_with("/real_time") || run.benchmark_name().ends_with("/manual_time");
            const double time = real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            times.push_back(time / benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
    }
    std::vector<double> times;
};

// Seconds per iteration of the one benchmark of that name (with "/real_time" or "/manual_time"
// when it measures real or its own time); negative when it did not run.
double runOne(const char* name)
{
    std::string filter = "^";
    for (const char* c = name; *c; ++c) {
        if (std::strchr(".^$|()[]{}*+?\\", *c)) filter += '\\';
        filter += *c;
    }
    filter += "(/real_time|/manual_time)?$";
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector, filter);
    return collector.times.empty() ? -1.0 : collector.times.back();
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Runs every pair whose label contains rows, for rounds rounds, the two in turn and their
// order flipped each round.
void printRatios(int rounds, const std::string& rows)
{
    std::printf("%-44s %7s %15s %8s %4s  %s\n", "path", "median", "range", "goal", "met", "load 1/5 min");
    for (const Pair& pair : kPairs) {
        if (!rows.empty() && std::string(pair.label).find(rows) == std::string::npos) continue;
        std::vector<double> ratios;
        const std::string loadBefore = loadAverage();
        for (int r = 0; r < rounds; ++r) {
            double path, anchor;
            if (r % 2 == 0) {
                path = runOne(pair.benchmark);
                anchor = runOne(pair.anchor);
            } else {
                anchor = runOne(pair.anchor);
                path = runOne(pair.benchmark);
            }
            if (path <= 0 || anchor <= 0) break;
            path /= pair.items;
            anchor /= pair.anchorItems;
            ratios.push_back(pair.atLeast ? anchor / path : path / anchor);
        }
        if (ratios.empty()) {
            std::printf("%-44s %7s\n", pair.label, "n/a");
            std::fflush(stdout);
            continue;
        }
        const double m = median(ratios);
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        char range[32], goal[16] = "-";
        std::snprintf(range, sizeof range, "%.2f-%.2f", *low, *high);
        if (pair.goal != kNoGoal) std::snprintf(goal, sizeof goal, "%s %.2f", pair.atLeast ? ">=" : "<=", pair.goal);
        const bool met = pair.atLeast ? m >= pair.goal : m <= pair.goal;
        std::printf("%-44s %7.2f %15s %8s %4s  %s -> %s\n", pair.label, m, range, goal,
                    pair.goal == kNoGoal ? "-" : met ? "yes" : "no", loadBefore.c_str(), loadAverage().c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The frame benchmark's anchor runs this program again as a bare SDL2 + OpenGL program.
    if (argc == 2 && std::strcmp(argv[1], "--bare_frames=clear") == 0)
        return plat::d3d::serveBareFrames(plat::d3d::BareFrame::ClearSwap, 1280, 720);
    if (argc == 2 && std::strcmp(argv[1], "--bare_frames=copy") == 0)
        return plat::d3d::serveBareFrames(plat::d3d::BareFrame::TextureCopy, 1280, 720);
    if (argc == 2 && std::strcmp(argv[1], "--bare_frames=sprites") == 0)
        return plat::d3d::serveBareFrames(plat::d3d::BareFrame::SpriteBuffer, 16, 16);
    // "--ratios" or "--ratios=N" selects the table, "--ratio_rows=TEXT" the rows whose label
    // holds TEXT; the rest goes to Google Benchmark.
    int rounds = 0;
    std::string rows;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ratio_rows=", 13) == 0) {
            rows = argv[i] + 13;
            continue;
        }
        if (std::strncmp(argv[i], "--ratios", 8) == 0 && (argv[i][8] == 0 || argv[i][8] == '=')) {
            rounds = argv[i][8] == '=' ? std::max(1, std::atoi(argv[i] + 9)) : 9;
            continue;
        }
        args.push_back(argv[i]);
    }
    // Short runs by default in the table: each round is one measurement of each side.
    std::string minTime = "--benchmark_min_time=0.2";
    if (rounds > 0 && std::none_of(args.begin(), args.end(), [](const char* a) {
            return std::strncmp(a, "--benchmark_min_time", 20) == 0;
        }))
        args.push_back(minTime.data());
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (rounds > 0)
        printRatios(rounds, rows);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
