/*
 * Encodes a synthetic clip into one Ogg byte stream, with Theora video, Vorbis sound or both. Each
 * encoder's output is first collected as a list of pages that carry an end time and a header flag,
 * and only at the end are the lists merged. The merge relies on those two values alone, so
 * whatever produces a page must set them correctly. Failures travel as a false result or an empty
 * list and end in an empty file, after the encoder state is released.
 */
#include "tools/writers/movie_writer.h"

#include <theora/theoraenc.h>

#include <algorithm>

#include "tools/writers/sound_writer.h"

namespace Ozra {

namespace {

// The two serial numbers must differ, since a demuxer tells the interleaved streams apart by them.
constexpr int kVideoSerial = 0x7101;
constexpr int kAudioSerial = 0x7102;

// Copies the page, because libogg's pointers refer to the stream's own buffers, which later calls
// on that stream may overwrite.
OggPageBytes pageBytes(const ogg_page& og, double time, bool header)
{
    OggPageBytes page;
    page.bytes.assign(og.header, og.header + og.header_len);
    page.bytes.insert(page.bytes.end(), og.body, og.body + og.body_len);
    page.time = time;
    page.header = header;
    return page;
}

// One plane of the frame: the pattern inside the picture, the padding value outside.
void fillPlane(std::vector<uint8_t>& plane, int w, int h, int px, int py, int pw, int ph, int sx, int sy, int frame,
               int component)
{
    plane.assign(std::size_t(w) * h, component == 0 ? kMoviePaddingLuma : 128);
    // The start rounds down and the end rounds up, so chroma samples only partly under the picture
    // get the pattern too. With px 8, pw 5 and sx 1, x0 is 4 and x1 is 14 >> 1 = 7, which fills
    // columns 4 to 6.
    const int x0 = px >> sx, y0 = py >> sy;
    const int x1 = (px + pw + (1 << sx) - 1) >> sx, y1 = (py + ph + (1 << sy) - 1) >> sy;
    for (int y = y0; y < std::min(y1, h); ++y)
        for (int x = x0; x < std::min(x1, w); ++x)
            plane[std::size_t(y) * w + x] = component == 0   ? moviePatternLuma(frame, x - x0, y - y0)
                                            : component == 1 ? kMoviePatternU
                                                             : kMoviePatternV;
}

// Video pages after the headers, each with the end time of its last frame.
bool encodeVideo(th_enc_ctx* enc, ogg_stream_state& os, const MovieClip& clipDesc, const th_info& ti,
                 std::vector<OggPageBytes>& pages)
{
    // Chroma is halved horizontally in every format but 4:4:4, and vertically only in 4:2:0.
    const int sx = clipDesc.pixelFormat == kMovie444 ? 0 : 1;
    const int sy = clipDesc.pixelFormat == kMovie420 ? 1 : 0;
    const int w = int(ti.frame_width), h = int(ti.frame_height);
    std::vector<uint8_t> planes[3];
    ogg_page og;
    ogg_packet op;
    double time = 0.0;
    for (int f = 0; f < clipDesc.frames; ++f) {
        th_ycbcr_buffer buffer;
        for (int c = 0; c < 3; ++c) {
            const int cx = c ? sx : 0, cy = c ? sy : 0;
            fillPlane(planes[c], w >> cx, h >> cy, int(ti.pic_x), int(ti.pic_y), clipDesc.width, clipDesc.height, cx, cy, f,
                      c);
            buffer[c].width = w >> cx;
            buffer[c].height = h >> cy;
            buffer[c].stride = w >> cx;
            buffer[c].data = planes[c].data();
        }
        if (th_encode_ycbcr_in(enc, buffer) != 0) return false;
        // The flag on the last frame makes the encoder mark the end of the stream. Packets must be
        // drained before the next frame goes in.
        while (th_encode_packetout(enc, f == clipDesc.frames - 1, &op) > 0) {
            ogg_stream_packetin(&os, &op);
            // A page gets the time of the newest packet put in so far; a packet without a granule
            // position leaves the time as it was.
            if (op.granulepos >= 0) time = th_granule_time(enc, op.granulepos);
            while (ogg_stream_pageout(&os, &og) != 0) pages.push_back(pageBytes(og, time, false));
        }
    }
    while (ogg_stream_flush(&os, &og) != 0) pages.push_back(pageBytes(og, time, false));
    return true;
}

}  // namespace

void movieFrameSize(const MovieClip& clipDesc, int& frameWidth, int& frameHeight, int& pictureX, int& pictureY)
{
    const int w = std::max(clipDesc.width, 1), h = std::max(clipDesc.height, 1);
    // A negative offset counts as 0 here and is centred below. Width 50 with offset -1 gives 65 &
    // ~15 = 64, then an offset of 14 / 2 = 7, made even as 6.
    frameWidth = (w + std::max(clipDesc.pictureX, 0) + 15) & ~15;
    frameHeight = (h + std::max(clipDesc.pictureY, 0) + 15) & ~15;
    pictureX = clipDesc.pictureX >= 0 ? clipDesc.pictureX : ((frameWidth - w) / 2) & ~1;
    pictureY = clipDesc.pictureY >= 0 ? clipDesc.pictureY : ((frameHeight - h) / 2) & ~1;
}

// For non-negative arguments the result stays within 48 to 207. Frame 1 at (10, 4) gives 48 + 43 =
// 91.
uint8_t moviePatternLuma(int frame, int x, int y) { return uint8_t(48 + (x * 3 + y * 2 + frame * 5) % 160); }

std::vector<uint8_t> encodeOggTheora(const MovieClip& clipDesc)
{
    std::vector<OggPageBytes> headers, video, audio;
    th_enc_ctx* enc = nullptr;
    ogg_stream_state vs;
    th_info ti;
    th_info_init(&ti);
    bool ok = true;
    if (clipDesc.video) {
        int fw, fh, px, py;
        movieFrameSize(clipDesc, fw, fh, px, py);
        ti.frame_width = uint32_t(fw);
        ti.frame_height = uint32_t(fh);
        ti.pic_width = uint32_t(clipDesc.width);
        ti.pic_height = uint32_t(clipDesc.height);
        ti.pic_x = uint32_t(px);
        ti.pic_y = uint32_t(py);
        ti.fps_numerator = uint32_t(clipDesc.fpsNumerator);
        ti.fps_denominator = uint32_t(clipDesc.fpsDenominator);
        ti.aspect_numerator = ti.aspect_denominator = 1;
        ti.colorspace = TH_CS_UNSPECIFIED;
        ti.pixel_fmt = th_pixel_fmt(clipDesc.pixelFormat);
        ti.quality = clipDesc.quality;
        // The encoder returns null for settings it rejects; at this point only the info structure
        // needs clearing.
        enc = th_encode_alloc(&ti);
        if (!enc) {
            th_info_clear(&ti);
            return {};
        }
        ogg_stream_init(&vs, kVideoSerial);
        th_comment tc;
        th_comment_init(&tc);
        ogg_packet op;
        ogg_page og;
        // The first header alone on the stream's first page; the others follow every first page.
        std::vector<OggPageBytes> rest;
        bool first = true;
        while (th_encode_flushheader(enc, &tc, &op) > 0) {
            ogg_stream_packetin(&vs, &op);
            if (first) {
                while (ogg_stream_flush(&vs, &og) != 0) headers.push_back(pageBytes(og, 0.0, true));
                first = false;
            }
        }
        while (ogg_stream_flush(&vs, &og) != 0) rest.push_back(pageBytes(og, 0.0, true));
        th_comment_clear(&tc);
        ok = encodeVideo(enc, vs, clipDesc, ti, video);
        // The remaining header pages go ahead of the data pages, where the merge looks for them.
        video.insert(video.begin(), rest.begin(), rest.end());
    }
    if (ok && clipDesc.audioChannels > 0) {
        // Ten frames at 25/1 last 0.4 seconds, or 8820 samples per channel at 22050 Hz. The frame
        // count sets this length even when video is off.
        const double seconds = clipDesc.audioSeconds >= 0.0f ? clipDesc.audioSeconds
                                                         : double(clipDesc.frames) * clipDesc.fpsDenominator /
                                                               std::max(clipDesc.fpsNumerator, 1);
        const int frames = int(seconds * clipDesc.audioRate);
        audio = encodeOggVorbisPages(clipDesc.audioChannels, clipDesc.audioRate,
                                     sineWave(clipDesc.audioChannels, clipDesc.audioRate, frames, 440.0f), 0.2f, kAudioSerial);
        if (audio.empty()) ok = false;
    }
    // A non-null encoder also means that the Ogg stream was initialised, so both are released
    // together.
    if (enc) {
        ogg_stream_clear(&vs);
        th_encode_free(enc);
    }
    th_info_clear(&ti);
    if (!ok) return {};

    // Every first page, then the other header pages, then the data pages in time order.
    std::vector<uint8_t> out;
    auto put = [&out](const OggPageBytes& p) { out.insert(out.end(), p.bytes.begin(), p.bytes.end()); };
    std::size_t a = 0, v = 0;
    // The first audio page joins the first video page, and the index moves on so that it isn't
    // written twice.
    if (!audio.empty()) headers.push_back(audio[a++]);
    for (const OggPageBytes& p : headers) put(p);
    while (v < video.size() && video[v].header) put(video[v++]);
    while (a < audio.size() && audio[a].header) put(audio[a++]);
    // Merges by end time without reordering pages within a stream; on a tie the video page goes
    // first.
    while (v < video.size() || a < audio.size()) {
        if (a >= audio.size() || (v < video.size() && video[v].time <= audio[a].time)) put(video[v++]);
        else put(audio[a++]);
    }
    return out;
}

}  // namespace Ozra
