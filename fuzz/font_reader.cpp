// The bitmap font reader on a null-device renderer: every "font.data" form and
// the page container. Input: a flags byte (bit 0: the page path names the
// container file instead of a fixed page image), a 16-bit little-endian
// description length, the description, then the container's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/render/2d/file_array.h"
#include "engine/render/2d/font.h"
#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"
#include "fuzz/seed_corpus.h"
#include "platform/platform.h"
#include "tools/writers/font_writer.h"

namespace {

// The files each input is written to, in a folder removed at exit.
struct Setup {
    ~Setup()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::string folder;
    std::string page;
    std::string description;
    std::string container;
};

// A 12 x 4 page: the marker at (0, 0) and after boxes of 2, 3 and 4 pixels.
Ozra::FontPage gridPage()
{
    Ozra::FontPage p{12, 4, std::vector<uint8_t>(12 * 4 * 4, 255)};
    for (auto [x, y] : {std::pair{0, 0}, {3, 3}, {7, 1}, {11, 2}})
        for (int k = 0; k < 4; ++k) p.rgba[size_t((y * 12 + x) * 4 + k)] = uint8_t(Ozra::kGridMarkerRgba >> (8 * k));
    return p;
}

std::vector<uint8_t> input(uint8_t flags, const std::string& description, const std::vector<uint8_t>& container)
{
    std::vector<uint8_t> out = {flags, uint8_t(description.size()), uint8_t(description.size() >> 8)};
    out.insert(out.end(), description.begin(), description.end());
    out.insert(out.end(), container.begin(), container.end());
    return out;
}

Setup& setup()
{
    static Setup s = [] {
        plat::startPlatform(plat::Backends::Headless);
        Ozra_render::RenderSettings settings;
        settings.firstWindow.width = settings.firstWindow.height = 4;
        Ozra_render::createRender(settings);
        Setup made;
        made.folder = (std::filesystem::temp_directory_path() / ("ozra_fuzz_font_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(made.folder);
        made.page = made.folder + "/font.png";
        made.description = made.folder + "/font.data";
        made.container = made.folder + "/pages.bin";
        ozra_fuzz::writeSeed(made.page, Ozra::encodePng(gridPage()));
        return made;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setup();
    const std::string folder = ozra_fuzz::emptyCorpusFolder(*argc, *argv);
    if (folder.empty()) return 0;
    const std::vector<uint8_t> png = Ozra::encodePng(gridPage());
    const std::vector<std::vector<uint8_t>> seeds = {
        input(0, "v3 2 0 12 4 0 9 1 16\n65 0 0 0 2 4 0 -3 2\n66 0 4 0 3 4 0 -3 3\n", {}),
        input(0, "4 2\n65 1 0 2\n66 4 0 3\n", {}),
        input(1, "4 3 2\n65 1 0 2 0\n66 4 0 3 1\n67 8 0 3 1\n", Ozra::writeFileArray({png, png})),
        input(0, std::string("\0\0A\0B\0C\0", 8), {}),
    };
    for (size_t k = 0; k < seeds.size(); ++k) ozra_fuzz::writeSeed(folder + "/seed" + std::to_string(k), seeds[k]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const Setup& s = setup();
    const size_t length = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    const std::vector<uint8_t> description(data + 3, data + 3 + length);
    std::vector<uint8_t> container(data + 3 + length, data + size);
    ozra_fuzz::writeSeed(s.description, description);
    ozra_fuzz::writeSeed(s.container, container);

    {
        Font font;
        font.load((data[0] & 1) ? s.container : s.page, s.description);
        float measured[2];
        const Ozra::float4 white{1, 1, 1, 1};
        const char text[] = "AB\nC\xE9 z";
        font.drawText(measured, text, 0, 0, 0, 0.1f, 1.0f, &white, 1);
        font.drawText(measured, text, 0, 0, 0, 0.1f, 2.0f, &white, Font::kMeasureOnly);
    }

    // The container on its own: every entry selected, read, sought and told.
    Ozra::CFileArray array(new Ozra::MemFile(container.data(), uint32_t(container.size()), Ozra::kFileRead, "c"));
    uint8_t buffer[64];
    for (int32_t i = -1; i <= array.entryCount(); ++i) {
        array.selectEntry(i);
        array.read(buffer, sizeof buffer);
        array.seek(array.size() / 2);
        array.read(buffer, sizeof buffer);
        (void)array.tell();
    }
    Ozra_render::flushDeferredRelease();
    return 0;
}
